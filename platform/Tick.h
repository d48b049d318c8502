#pragma once

#include "LocalTime.h"

namespace sys {

struct Tone {
    unsigned Hz;
    unsigned Ms;
};

inline bool operator==(const Tone& a, const Tone& b) {
    return a.Hz == b.Hz && a.Ms == b.Ms;
}

// What one change of the clock's second sounds: its tones back to back, the first at that second.
// A change of minute has the minute's tone and, right after it, the tones of its second 0.
struct Tick {
    static constexpr unsigned MaxTones = 3;

    TimeOfDay Second; // hour, minute and second of the change; the millisecond is not looked at
    Tone Tones[MaxTones];
    unsigned Count;
};

inline bool SameSecond(const TimeOfDay& a, const TimeOfDay& b) {
    return a.Hour == b.Hour && a.Minute == b.Minute && a.Second == b.Second;
}

} // namespace sys
