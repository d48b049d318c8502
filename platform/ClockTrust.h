#pragma once

#include <string>

namespace sys {

// What the system says of its clock, in one sentence for the user: whether something keeps it to
// true time and how well ("Clock synchronized: estimated error 0.3 ms, at most 12 ms"). The ticks and
// their latency report are read from this same clock, so only this tells how far from true time they
// may lie. Read once at a run's start, off the tick's path: it asks the system, which takes a while.
std::string ClockTrust();

} // namespace sys
