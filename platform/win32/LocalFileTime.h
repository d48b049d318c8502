#pragma once

#include "LocalTime.h"

namespace sys {

// One whole second of the system's clock (seconds since 1601 UTC, as a FILETIME counts) in local time.
TimeOfDay LocalFileTimeSecond(unsigned long long second);

// The system's clock now, in 100 ns units since 1601 UTC, from the clock LocalTime reads.
unsigned long long SystemFileTime();

} // namespace sys
