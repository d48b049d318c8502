#include "LocalTime.h"

#include "EdgePath.h"
#include "LocalFileTime.h"
#include "SecondCache.h"

#include <windows.h>

namespace sys {

namespace {

using ReadClock = void(WINAPI*)(FILETIME*);

constexpr ULONGLONG TicksPerSecond = 10000000; // a FILETIME counts 100 ns
constexpr ULONGLONG TicksPerMillisecond = 10000;

// The precise clock exists from Windows 8 on; the older one advances only with the scheduler's
// tick, every 10 to 16 ms, which would show in every latency figure.
ReadClock SystemClock() {
    const FARPROC precise =
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime");
    if (!precise)
        return &GetSystemTimeAsFileTime;
    return reinterpret_cast<ReadClock>(reinterpret_cast<void (*)()>(precise));
}

ULONGLONG Ticks(const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

ReadClock Clock() {
    static const ReadClock readClock = SystemClock();
    return readClock;
}

} // namespace

// By the current zone's rules for the second asked, daylight saving included: FileTimeToLocalFileTime
// would apply the offset in force now to any second, and name the seconds after a change by the
// offset before it. The conversion costs far more than reading the clock: see SecondCache.
TimeOfDay LocalFileTimeSecond(ULONGLONG second) {
    const ULONGLONG ticks = second * TicksPerSecond;
    const FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME universal;
    SYSTEMTIME local;
    FileTimeToSystemTime(&utc, &universal);
    SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local);
    return {local.wHour, local.wMinute, local.wSecond, 0};
}

EDGE_PATH TimeOfDay LocalTime() {
    static const ReadClock readClock = Clock();
    FILETIME now;
    readClock(&now);
    const ULONGLONG ticks = Ticks(now);
    thread_local SecondCache<ULONGLONG, &LocalFileTimeSecond> cache;
    TimeOfDay result = cache.For(ticks / TicksPerSecond);
    result.Millisecond = static_cast<std::uint16_t>(ticks % TicksPerSecond / TicksPerMillisecond);
    return result;
}

bool SystemFileTimeIsPrecise() {
    return Clock() != &GetSystemTimeAsFileTime;
}

unsigned long long SystemFileTime() {
    FILETIME now;
    Clock()(&now);
    return Ticks(now);
}

TimeOfDay NextLocalSecond() {
    return LocalFileTimeSecond(SystemFileTime() / TicksPerSecond + 1);
}

} // namespace sys
