#pragma once

#include "Tick.h"

#include <cstddef>
#include <cstdint>

namespace sys {

// The worker's calls on their way to the tone service's thread, in the order made: the worker
// never waits on the service, which may be inside a device call for as long as a sound server
// takes. A fixed number of calls wait; beyond that a call is dropped (its tone stays silent but
// keeps its length). Not thread-safe: the service runner holds its own lock around each call, and
// never while the service uses the device.
class ToneMailbox {
  public:
    static constexpr std::size_t MaxCalls = 8;

    struct Call {
        enum class Kind { Schedule, Reach, PlayNow } kind;
        Tick tick; // Schedule: the tick; Reach: its second and, first, the tone; PlayNow: the tone
        // Reach: when the worker reached the tone, on the service's monotonic clock. The service may
        // take the call long after (its thread inside a device call): the tone is judged by then.
        std::int64_t reachedNs;
    };

    // Worker's side; each false where the call was dropped.
    bool Schedule(const Tick& next);
    bool Reach(const TimeOfDay& second, const Tone& tone, std::int64_t reachedNs);
    bool PlayNow(const Tone& tone);
    void End() { end_ = true; }

    // Service's side: the calls waiting, oldest first, are moved to `calls`; returns how many.
    std::size_t Take(Call (&calls)[MaxCalls]);
    bool Ended() const { return end_; }

  private:
    bool Post(const Call& call);

    Call calls_[MaxCalls];
    std::size_t count_ = 0;
    bool end_ = false;
};

} // namespace sys
