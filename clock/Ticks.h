#pragma once

#include "LocalTime.h"
#include "Tick.h"

#include <cstdint>

// Which tones a tick has: the worker's rule, kept in one place for the ticks it plays and for the
// next one it schedules with the tone service.

// A change of minute: 1500 Hz for 120 ms.
sys::Tick MinuteTick(const TimeOfDay& now);
// A change of second: 1000 Hz for 60 ms, then 1200 Hz for 60 ms when the second is a multiple of ten.
sys::Tick SecondTick(const TimeOfDay& now);

// What the worker will play when the clock reaches `next` (the next second as the clock will read
// it), given the minute and second it last ticked for: a change of minute gives the minute's tick
// and, where the second differs too, that second's tick at once after it.
sys::Tick NextTick(const TimeOfDay& next, std::uint16_t lastMinute, std::uint16_t lastSecond);
