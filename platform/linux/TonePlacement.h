#pragma once

#include "Beeper.h"
#include "ToneDevice.h"

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace sys {

// The wall clock and the monotonic clock, read together.
struct Clocks {
    std::int64_t realtimeNs;
    std::int64_t monotonicNs;
};

// The rules by which tones reach a running sound device so that a tick's first tone sounds at its
// second. The device is kept fed with silence; the expected tick is placed when the frames written
// reach its second, at the frame that the device's delay and its timestamp say will sound then.
// Whatever keeps a tone from being placed (it came too late, the device gives no timing, the
// stream broke) leaves it to the edge: Placed says no, and the caller plays it now. Never twice:
// a tone that has begun to sound is never played again, one that has not is taken out of the
// stream before it is played again. Not thread-safe: its owner serialises the calls.
class TonePlacement {
  public:
    explicit TonePlacement(ToneDevice& device);

    // The next change of second; replaces an earlier expectation that was not placed yet.
    void Expect(const Tick& next);
    // Tops the device's buffer up, placing the expected tick where its second falls; returns how
    // many nanoseconds from now it should be called again.
    std::int64_t Feed(const Clocks& now);
    // At the edge: whether this tone of the tick at `second` was placed and sounds without more
    // ado. False for a tone that was not (and now never will be) placed.
    bool Placed(const TimeOfDay& second, const Tone& tone);
    // Starts a tone as soon as the device can play it.
    void PlayNow(const Tone& tone, const Clocks& now);
    // The wall clock was set: placed tones that have yet to sound are taken out of the stream,
    // and placed again by the clock as it now reads.
    void ClockStepped(const Clocks& now);

    // How long until the last tone written has sounded to its end.
    std::int64_t NsUntilQuiet(const Clocks& now);

  private:
    struct Span {
        std::int64_t start; // frames of the stream
        std::int64_t end;
        const std::vector<std::int16_t>* samples;
        bool lost; // taken out before it sounded
    };
    enum class State { Waiting, Placed, Missed };
    struct Placement {
        Tick tick;
        State state;
        Span spans[Tick::MaxTones];
        unsigned played;       // tones the worker has reached
        std::int64_t secondNs; // where its second fell on the wall clock when it was placed
    };

    const std::vector<std::int16_t>& Samples(const Tone& tone);
    std::int64_t Frames(std::int64_t ns) const;
    std::int64_t Nanoseconds(std::int64_t frames) const;
    std::int64_t SoundingAt(std::int64_t monotonicNs) const;
    void Anchor(const DeviceStatus& status);
    void Place(const Clocks& now, long room);
    long WriteAhead(long frames);
    std::int64_t Withdraw(std::int64_t sounding);
    void Truncate();
    template <class Visit> void ForEachSpan(Visit visit);

    ToneDevice& device_;
    const unsigned rate_;
    std::int64_t written_ = 0; // frames written into the stream, less those rewound
    // The frame that sounded at anchorNs (CLOCK_MONOTONIC), from the device's timed statuses.
    bool anchored_ = false;
    std::int64_t anchorFrame_ = 0;
    std::int64_t anchorNs_ = 0;
    std::int64_t settledNs_ = 0;     // from when placing on the stream's statuses is trusted
    std::int64_t behindSinceNs_ = 0; // since when statuses put the stream further back than the anchor
    std::vector<Placement> placements_;
    std::vector<Span> loose_; // tones played at once
    std::deque<std::pair<Tone, std::vector<std::int16_t>>> samples_;
    std::vector<std::int16_t> mix_;
};

} // namespace sys
