#pragma once

#include "ToneDevice.h"

#include <cstdint>

namespace sys {

// Where a device's stream stands on the monotonic clock, estimated from its timed statuses: the
// reference is the frame that sounded at a moment, kept against later statuses by the rules of
// DeviceClock.cpp. A reference has an age limit: without statuses that agree with it for longer,
// the stream's position is no longer known, and nothing is scheduled on it.
class DeviceClock {
  public:
    explicit DeviceClock(unsigned rate);

    enum class Observed {
        Agrees, // the reference stands, or moved as the stream's statuses move
        Moved,  // the stream jumped (moved to another sink, held up): what was written sounds elsewhere
    };
    // A timed status, taken with `written` frames written into the stream.
    Observed Observe(const DeviceStatus& status, std::int64_t written);
    // The stream started again: its timing is learnt anew.
    void Forget();

    // Whether the position is known at that moment: a reference within its age limit.
    bool Known(std::int64_t monotonicNs) const;
    // Whether tones may be scheduled on it then: known, and settled since the stream started.
    bool Trusted(std::int64_t monotonicNs) const;
    // The frame of the stream that sounds at that moment, by the reference (Known only).
    std::int64_t FrameAt(std::int64_t monotonicNs) const;

    std::int64_t Frames(std::int64_t ns) const;
    std::int64_t Nanoseconds(std::int64_t frames) const;

  private:
    const unsigned rate_;
    bool referenced_ = false;
    std::int64_t frame_ = 0; // the frame that sounded at stampNs_
    std::int64_t stampNs_ = 0;
    std::int64_t confirmedNs_ = 0;   // the last status that agreed with the reference
    std::int64_t settledNs_ = 0;     // from when scheduling on the stream's statuses is trusted
    std::int64_t behindSinceNs_ = 0; // since when statuses put the stream further back than the reference
};

} // namespace sys
