#include "LocalTime.h"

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

FILETIME ToFileTime(ULONGLONG ticks) {
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

} // namespace

TimeOfDay LocalTime() {
    static const ReadClock readClock = SystemClock();
    FILETIME now;
    readClock(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const ULONGLONG second = ticks / TicksPerSecond;
    // The conversion to local time costs far more than reading the clock; within one second the
    // hour, minute and second stay put, so each thread does it once per second only.
    thread_local ULONGLONG decodedSecond = ~0ULL;
    thread_local TimeOfDay decoded{};
    if (second != decodedSecond) {
        const FILETIME utc = ToFileTime(second * TicksPerSecond);
        FILETIME local;
        SYSTEMTIME fields;
        FileTimeToLocalFileTime(&utc, &local);
        FileTimeToSystemTime(&local, &fields);
        decoded = {fields.wHour, fields.wMinute, fields.wSecond, 0};
        decodedSecond = second;
    }
    TimeOfDay result = decoded;
    result.Millisecond = static_cast<std::uint16_t>(ticks % TicksPerSecond / TicksPerMillisecond);
    return result;
}

} // namespace sys
