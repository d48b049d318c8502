#pragma once

#include "LocalTime.h"

namespace sys {

// One whole second of the system's clock (seconds since 1601 UTC, as a FILETIME counts) in local time.
TimeOfDay LocalFileTimeSecond(unsigned long long second);

// The system's clock now, in 100 ns units since 1601 UTC, from the clock LocalTime reads.
unsigned long long SystemFileTime();
// Whether that clock is the precise one (Windows 8 on), rather than one that moves on with the
// scheduler's tick, every 10 to 16 ms.
bool SystemFileTimeIsPrecise();

} // namespace sys
