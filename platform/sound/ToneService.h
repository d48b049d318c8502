#pragma once

#include "Clocks.h"
#include "DeviceClock.h"
#include "Tick.h"
#include "ToneDevice.h"
#include "ToneMix.h"
#include "ToneSchedule.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sys {

// The rules by which tones reach a running sound device so that a tick's first tone sounds at its
// second. The device is kept fed with silence; a scheduled tick is mixed in when the frames written
// reach its second, at the frame the device's clock says will sound then. Whatever keeps a tone from
// being scheduled (it came too late, the device gives no timing or only an old one, the stream
// broke, a leap second) leaves it to the edge: reached, it plays at once. Never twice: a tone that
// has begun to sound is never played again, one that has not is taken out of the stream before it
// is played again. Nothing sounds for a second the worker did not reach once the run ends.
//
// Portable and not thread-safe: each system's service runner owns it on a thread of its own, reads
// the clocks, hears of the clock being set, and hands over the worker's calls (ToneMailbox).
class ToneService {
  public:
    explicit ToneService(ToneDevice& device);

    // The next change of second.
    void Schedule(const Tick& next);
    // The worker at the edge of a tone of the tick at `second`, at `reachedNs` (monotonic): it sounds
    // as scheduled, or starts now. One that would start over a tenth of a second after the worker
    // reached it, or whose length has passed by the time the service hears of it, stays silent: a
    // time signal heard that late is wrong. Returns whether it was scheduled.
    bool Reach(const TimeOfDay& second, const Tone& tone, std::int64_t reachedNs, const Clocks& now);
    // Starts a tone as soon as the device can play it.
    void PlayNow(const Tone& tone, const Clocks& now);
    // Tops the device's buffer up, scheduling ticks where their seconds fall; returns how many
    // nanoseconds from now it should be called again.
    std::int64_t Feed(const Clocks& now);
    // The wall clock was set: scheduled tones that have yet to sound are taken out of the stream and
    // scheduled again by the clock as it now reads.
    void ClockSet(const Clocks& now);

    // The run ends: every tone the worker has not reached is taken out of the stream. Returns how
    // long the tones it reached still sound, or -1 where something unreached could not be taken
    // back: the device is then to be closed at once.
    std::int64_t End(const Clocks& now);

    // Sounds in the stream, to be heard or sounding.
    std::size_t Sounds() const { return mix_.Count(); }
    // Since when (monotonic) the stream has been broken with the device refusing to start it again,
    // as when its card was taken away; 0 while it plays.
    std::int64_t LostSinceNs() const { return lostSinceNs_; }
    // When the device last took frames (monotonic), from the first Feed on: a stream that takes
    // none for long has stopped playing, as one whose sound server is stopped does.
    std::int64_t TakenNs() const { return takenNs_; }

  private:
    std::int64_t SoundingAt(std::int64_t monotonicNs) const;
    void Play(const Tone& tone, const Clocks& now, std::optional<std::int64_t> reachedNs);
    long Held(const DeviceStatus& status) const;
    DeviceStatus Start(DeviceStatus status);
    long Room(const DeviceStatus& status, bool playing);
    std::int64_t StartNs(std::int64_t frame, const DeviceStatus& status, const Clocks& now) const;
    void Place(const Clocks& now, long room);
    void WriteAhead(long frames);
    void Forget(const Clocks& now);
    bool TakeBackOverdue(const Clocks& now, const DeviceStatus& status);
    template <class Unwanted> bool Withdraw(const Clocks& now, Unwanted unwanted);
    void Reschedule(const Clocks& now);
    void StreamLost(const Clocks& now);

    ToneDevice& device_;
    DeviceClock clock_;
    ToneMix mix_;
    ToneSchedule schedule_;
    std::int64_t written_ = 0; // frames written into the stream, less those rewound
    // The end of the last tone let go as sounded: by a clock that ran on while the stream stood, it
    // may still be to sound, so frames up to there are never taken back.
    std::int64_t letGoTo_ = 0;
    // Where a stream to be thrown away is, once the tones sounding in it have ended; -1 while none is.
    std::int64_t restartAfter_ = -1;
    std::int64_t lostSinceNs_ = 0;
    std::int64_t takenNs_ = 0;
    long heldAfterFeed_ = 0;            // what the device held once the last pass wrote
    std::int64_t writtenSoundsEnd_ = 0; // the end of the last sound written into the stream
    bool rewinds_ = false;              // the device was seen to give frames back
    std::vector<std::int16_t> frames_;
};

} // namespace sys
