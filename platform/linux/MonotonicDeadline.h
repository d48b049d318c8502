#pragma once

#include <ctime>

namespace sys {

// Deadlines on the monotonic clock, which setting the wall clock does not move.
timespec MonotonicAfter(unsigned milliseconds);
long MillisecondsUntil(const timespec& deadline);
// Wakes when the system gets round to it: usually some tens of microseconds after the deadline.
void SleepUntil(const timespec& deadline);
// Returns within microseconds of the deadline, for what times a signal: sleeps until shortly
// before it, then reads the clock until it has passed.
void FinishAt(const timespec& deadline);

} // namespace sys
