#pragma once

#include "EnvelopeFit.h"
#include "ToneDevice.h"

#include <cstdint>

namespace sys {

// Where a device's stream stands on the monotonic clock, and how fast it plays, learnt from its
// timed statuses (EnvelopeFit), and whether a status says the stream moved. The position is known
// only while statuses agree with what was learnt: past an age limit without one, nothing is
// scheduled on it.
class DeviceClock {
  public:
    // `period`: the device's period in frames, how far its position may step until its own steps
    // are learnt.
    DeviceClock(unsigned rate, long period);

    enum class Observed {
        Agrees, // what was learnt stands, or the status is not believed
        Moved,  // the stream jumped (moved to another sink, held up): what was written sounds elsewhere
    };
    // A timed status, taken with `written` frames written into the stream.
    Observed Observe(const DeviceStatus& status, std::int64_t written);
    // The stream started again: its timing is learnt anew.
    void Forget();

    // Whether the position is known at that moment: statuses agreed recently enough.
    bool Known(std::int64_t monotonicNs) const;
    // Whether tones may be scheduled on it then: known, and settled since the stream started or moved.
    bool Trusted(std::int64_t monotonicNs) const;
    // The frame of the stream that sounds at that moment (Known only). The stream may already be
    // up to Uncertainty() frames further on: a status never names a frame still to sound.
    std::int64_t FrameAt(std::int64_t monotonicNs) const;
    std::int64_t Uncertainty() const;

    // How long to wait for the next status, at most `longestNs`: a wait that puts statuses all over
    // the device's step, not on the same few points of it (a steady wait near a multiple of the
    // step), whose lag would stay alike for as long as the two keep time.
    std::int64_t WaitNs(std::int64_t nowNs, std::int64_t longestNs);

    std::int64_t Frames(std::int64_t ns) const;
    std::int64_t Nanoseconds(std::int64_t frames) const;

  private:
    void Start(std::int64_t stampNs, std::int64_t frame);

    const unsigned rate_;
    const long period_;
    EnvelopeFit fit_;
    std::int64_t startedNs_ = 0;     // the stream's first status
    std::int64_t fitFromNs_ = 0;     // the first status of the fit, since the stream started or moved
    std::int64_t newestNs_ = 0;      // the newest status's stamp
    std::int64_t confirmedNs_ = 0;   // the last status that agreed
    std::int64_t settledNs_ = 0;     // from when scheduling on the stream's statuses is trusted
    std::int64_t relearntNs_ = 0;    // and from when, since it moved, on the line learnt anew
    std::int64_t behindSinceNs_ = 0; // since when statuses put the stream further back than the fit
    bool jumpy_ = false;             // its statuses disagreed as it settled
    std::int64_t fitFromFrame_ = 0;  // the frame of the fit's first status
    bool lostTime_ = false;          // the fit began where the stream moved back, not yet seen to play on
    bool stood_ = false;             // statuses since the fit began put the stream where it began
    std::int64_t step_ = 0;          // the furthest back of the fit an agreeing status was seen
    std::int64_t newestFrame_ = 0;   // the frame of the newest status that agreed
    std::int64_t stepFrames_ = 0;    // what every move of the position seen had in common
    std::int64_t share_ = 0;         // of the step, in millionths: where the next status is to land
};

} // namespace sys
