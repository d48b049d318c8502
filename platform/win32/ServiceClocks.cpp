#include "ServiceClocks.h"

#include "LocalFileTime.h"

#include <windows.h>

namespace sys::win32 {

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
constexpr std::int64_t UnixEpochAsFileTime = 116444736000000000LL; // in 100 ns units
constexpr std::int64_t PreciseClockStepNs = 1000000;
constexpr std::int64_t TickingClockStepNs = 20000000; // the tick is 10 to 16 ms

} // namespace

std::int64_t CounterNs() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    // In two parts, so that counters of tens of MHz do not overflow after days.
    return count.QuadPart / frequency * NsPerSecond + count.QuadPart % frequency * NsPerSecond / frequency;
}

ClockReading ReadClocksTogether() {
    return ReadTogether(
        CounterNs, [] { return (static_cast<std::int64_t>(SystemFileTime()) - UnixEpochAsFileTime) * 100; });
}

bool ClockWasSet(const ClockReading& before, const ClockReading& after, bool precise) {
    const std::int64_t moved = (after.clocks.realtimeNs - after.clocks.monotonicNs) -
                               (before.clocks.realtimeNs - before.clocks.monotonicNs);
    const std::int64_t limit =
        (precise ? PreciseClockStepNs : TickingClockStepNs) + (before.widthNs + after.widthNs) / 2;
    return moved > limit || moved < -limit;
}

} // namespace sys::win32
