#pragma once

#include <ctime>

namespace sys {

// Deadlines on the monotonic clock, which setting the wall clock does not move.
timespec MonotonicAfter(unsigned milliseconds);
long MillisecondsUntil(const timespec& deadline);
void SleepUntil(const timespec& deadline);

} // namespace sys
