#pragma once

#include "LocalTime.h"

#include <cstdint>

namespace sys {

// One whole second of the wall clock (seconds since 1970 UTC) as the clock reads it in local time,
// its millisecond 0; a leap second reads as 59. Each system's own (linux/, win32/): it follows the
// zone's offset, daylight saving included. Costs microseconds: see SecondCache.
TimeOfDay LocalSecond(std::int64_t unixSecond);

} // namespace sys
