#pragma once

#include "Clocks.h"

#include <cstdint>

namespace sys::win32 {

// The performance counter in nanoseconds: the clock of the WASAPI device's timestamps.
std::int64_t CounterNs();

// The wall clock (the precise one LocalTime reads) and the performance counter, read together.
Clocks ReadClocks();

} // namespace sys::win32
