#pragma once

#include "LocalTime.h"

#include <ctime>

namespace sys {

// One whole second of the wall clock in local time, its millisecond 0 (a leap second reads as 59).
// Takes the C library's time-zone lock and costs microseconds: see SecondCache.
TimeOfDay LocalSecond(time_t second);

} // namespace sys
