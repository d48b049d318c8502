#pragma once

#include "Clocks.h"

#include <cstdint>

namespace sys::win32 {

// The performance counter in nanoseconds: the clock of the WASAPI device's timestamps.
std::int64_t CounterNs();

// The wall clock read between two readings of the counter: `clocks.monotonicNs` is their middle,
// `widthNs` how far apart they lay. A thread preempted between the calls sees the wall clock move
// against the counter as though it had been set; the width says by how much it may have seemed to.
struct ClockReading {
    Clocks clocks;
    std::int64_t widthNs = 0;
};

// How narrow a reading is taken at once, and how often one is tried before the narrowest is kept.
constexpr std::int64_t NarrowReadingNs = 100000;
constexpr int ReadingTries = 4;

// The readings of the counter and of the wall clock (both in ns), taken together as above.
template <class Counter, class Wall> ClockReading ReadTogether(Counter counterNs, Wall wallNs) {
    ClockReading narrowest;
    for (int i = 0; i < ReadingTries; ++i) {
        const std::int64_t before = counterNs();
        const std::int64_t wall = wallNs();
        const std::int64_t after = counterNs();
        if (i == 0 || after - before < narrowest.widthNs)
            narrowest = {{wall, before + (after - before) / 2}, after - before};
        if (narrowest.widthNs <= NarrowReadingNs)
            break;
    }
    return narrowest;
}

// The wall clock (the precise one LocalTime reads) and the performance counter, read together.
ClockReading ReadClocksTogether();
inline Clocks ReadClocks() {
    return ReadClocksTogether().clocks;
}

// Whether the wall clock was set between two readings: it moved against the counter by more than
// its discipline slews it (at most 0.05 %) between the service's passes, or, where it moves on only
// with the scheduler's tick (not `precise`: before Windows 8), by more than that tick; beyond what
// the readings' widths leave uncertain.
bool ClockWasSet(const ClockReading& before, const ClockReading& after, bool precise);

} // namespace sys::win32
