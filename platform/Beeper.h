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

// Plays tones on the system's sound output for one run of a worker: the device is opened when the
// Beeper is made and let go when it is destroyed.
class Beeper {
  public:
    Beeper();
    ~Beeper();
    Beeper(const Beeper&) = delete;
    Beeper& operator=(const Beeper&) = delete;

    // The next change of second, told ahead and off the edge's path. Where the system can, its tones
    // are placed on the sound device's own clock so that the first one sounds at that second.
    void Expect(const Tick& next) noexcept;

    // One tone of the change of second at `second`, in the order Expect gave. A tone that was placed
    // sounds as placed; any other starts now. Returns when the tone's length has passed from the call
    // by the program's own clock, whether the device plays it, is missing or busy, or takes the
    // samples faster than real time: callers time signals by it.
    void Play(const TimeOfDay& second, const Tone& tone) noexcept;

    // A tone that belongs to no second (the failure pattern): starts now, returns as above.
    void Play(unsigned hz, unsigned milliseconds) noexcept;

    struct Device;

  private:
    Device* device_;
};

} // namespace sys
