#pragma once

#include "Tick.h"

#include <cstdint>

namespace sys {

// The ticks scheduled ahead, and which of their tones the worker has reached. The worker schedules
// each tick after the one before it; a tick stays until the worker has reached all its tones, or
// the worker schedules one for another second. A tick's second is named as the clock will read it.
class ToneSchedule {
  public:
    static constexpr unsigned MaxEntries = 3; // the tick being played, the next, and one scheduled again

    enum class State {
        Waiting,   // its frames are still to come
        Scheduled, // its tones are in the mix, the first at its second
        Missed,    // too late to schedule: it plays at its edge
    };
    struct Entry {
        bool used = false;
        unsigned id = 0; // never 0 for a tick, never the same twice in a run
        Tick tick{};
        State state = State::Waiting;
        unsigned reached = 0;            // tones the worker has reached
        bool inMix[Tick::MaxTones] = {}; // which tones sound as scheduled
        std::int64_t secondNs = 0;       // where its second fell on the wall clock
    };

    // The next tick. Scheduled again, a tick stays as it is; ticks whose tones were all reached, and
    // those not scheduled, give way to it. Returns its entry, or null where none is free.
    Entry* Add(const Tick& next);
    // The entry of that id, or null where it is gone.
    Entry* Find(unsigned id);
    // The worker at the edge of a tone of the tick at `second`, reached within the wall clock's second
    // that began at `wallSecondNs`: whether that tone sounds as scheduled. A tick still waiting is
    // missed from here on.
    bool Reach(const TimeOfDay& second, std::int64_t wallSecondNs, const Tone& tone);
    // The tone was taken out of the mix before it sounded. Where none of its tick's tones was
    // reached and none is left in the mix, the tick waits to be scheduled again.
    void Withdrawn(Entry& entry, unsigned tone);
    // Forgets everything: the run ends.
    void Clear();

    Entry* begin() { return entries_; }
    Entry* end() { return entries_ + MaxEntries; }

  private:
    Entry* Reached(const TimeOfDay& second, std::int64_t wallSecondNs);

    Entry entries_[MaxEntries];
    unsigned lastId_ = 0;
};

} // namespace sys
