#pragma once

#include "LocalTime.h"
#include "Tick.h"

#include <memory>

namespace sys {

// Plays tones on the system's sound output for one run of a worker. Making one and destroying it
// never wait on the device or its sound server: the device is opened, fed and let go by a service
// of its own, and until it plays, and whenever it does not answer, the tones are silent but keep
// their length.
class Beeper {
  public:
    Beeper();
    ~Beeper();
    Beeper(const Beeper&) = delete;
    Beeper& operator=(const Beeper&) = delete;

    // The next change of second, scheduled ahead and off the edge's path. Where the system can, its
    // tones are scheduled on the sound device's own clock so that the first one sounds at that second.
    void Schedule(const Tick& next) noexcept;

    // One tone of the change of second at `second`, in the order Schedule gave. A tone that was
    // scheduled sounds as scheduled; any other starts now. Returns when the tone's length has passed
    // from the call by the program's own clock, whether the device plays it, is missing or busy, or
    // takes the samples faster than real time: callers time signals by it.
    void Play(const TimeOfDay& second, const Tone& tone) noexcept;

    // A tone that belongs to no second (the failure pattern): starts now, returns as above.
    void Play(unsigned hz, unsigned milliseconds) noexcept;

    struct Service;

  private:
    std::shared_ptr<Service> service_;
};

} // namespace sys
