#pragma once

#include "Clocks.h"

#include <cstdint>

namespace sys::win32 {

// The performance counter in nanoseconds: the clock of the WASAPI device's timestamps.
std::int64_t CounterNs();

// The wall clock (the precise one LocalTime reads) and the performance counter, read together.
Clocks ReadClocks();

// Whether the wall clock was set between two readings: it moved against the counter by more than
// its discipline slews it (at most 0.05 %) between the service's passes, or, where it moves on only
// with the scheduler's tick (not `precise`: before Windows 8), by more than that tick.
bool ClockWasSet(const Clocks& before, const Clocks& after, bool precise);

} // namespace sys::win32
