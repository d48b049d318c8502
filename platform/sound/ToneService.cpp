#include "ToneService.h"

#include "LocalSecond.h"

#include <algorithm>
#include <cstdlib>

namespace sys {

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
constexpr std::int64_t SecondsPerDay = 86400;
// How soon to try again after the device broke and would not start again.
constexpr std::int64_t RetryNs = NsPerSecond / 10;
constexpr std::int64_t ShortestWaitNs = 1000000;
// A tone played at its edge that cannot start this soon after the worker reached it stays silent,
// its length kept: heard later, it would mark a moment nearer the next second than its own.
constexpr std::int64_t LatestStartNs = NsPerSecond / 10;
// Scheduled ticks are forgotten this long after their second: the worker reaches a tick within a
// pass of its second, or it stalled and ticks for a later second.
constexpr std::int64_t KeepScheduledNs = 2 * NsPerSecond;
// The device clock's fit moves by a few frames as statuses come: a second found this little behind
// what is written since the last pass starts right there, not a buffer later at its edge.
constexpr std::int64_t RefitNs = NsPerSecond / 5000;
// A device that will not give back what it holds plays a tone at its edge behind all of it: once it
// plays it is kept the period it plays and two more ahead, fed twice a period; where periods are
// long, the one it plays and this long, though never less than two periods.
constexpr long LeadPeriods = 3;
constexpr std::int64_t LeadBeyondPeriodNs = 25 * NsPerSecond / 1000;

std::int64_t WholeSeconds(std::int64_t ns) {
    return ns >= 0 ? ns / NsPerSecond : -((-ns + NsPerSecond - 1) / NsPerSecond);
}

} // namespace

ToneService::ToneService(ToneDevice& device)
    : device_(device), clock_(device.Rate(), device.PeriodFrames()), mix_(device.Rate()),
      frames_(static_cast<std::size_t>(std::max(device.BufferFrames(), device.PeriodFrames()))) {}

void ToneService::Schedule(const Tick& next) {
    ToneSchedule::Entry* entry = schedule_.Add(next);
    if (!entry)
        return;
    // Scheduled again with other tones before its frames came (the worker named the tick anew after
    // the clock was set): its newest tones are the ones to sound.
    if (entry->state == ToneSchedule::State::Waiting && entry->reached == 0)
        entry->tick = next;
    for (unsigned i = 0; i < next.Count; ++i)
        mix_.Samples(next.Tones[i]); // made now, off the edge's path
}

bool ToneService::Reach(const TimeOfDay& second, const Tone& tone, std::int64_t reachedNs,
                        const Clocks& now) {
    // The wall clock's second in which the worker reached it, by the clocks' offset now.
    const std::int64_t wallSecondNs =
        WholeSeconds(reachedNs + now.realtimeNs - now.monotonicNs) * NsPerSecond;
    if (schedule_.Reach(second, wallSecondNs, tone))
        return true;
    Play(tone, now, reachedNs);
    return false;
}

// The frame the device plays at that moment; where that is not known, everything written is taken
// to have sounded.
std::int64_t ToneService::SoundingAt(std::int64_t monotonicNs) const {
    if (!clock_.Known(monotonicNs))
        return written_;
    return std::min(written_, clock_.FrameAt(monotonicNs));
}

void ToneService::PlayNow(const Tone& tone, const Clocks& now) {
    Play(tone, now, std::nullopt);
}

// The frames written that the device has yet to play, as far as its room says.
long ToneService::Held(const DeviceStatus& status) const {
    return status.broken ? 0 : std::max(0L, device_.BufferFrames() - status.writable);
}

// When the frame would sound: by the device's clock where it is known, and otherwise no later than
// once what the device holds has played.
std::int64_t ToneService::StartNs(std::int64_t frame, const DeviceStatus& status, const Clocks& now) const {
    if (clock_.Known(now.monotonicNs))
        return now.monotonicNs + clock_.Nanoseconds(frame - clock_.FrameAt(now.monotonicNs));
    return now.monotonicNs + clock_.Nanoseconds(frame - written_ + Held(status));
}

// A tone reached at its edge (`reachedNs`) sounds whole near it or not at all; one of no second
// (the failure pattern) plays whenever the device gets to it.
void ToneService::Play(const Tone& tone, const Clocks& now, std::optional<std::int64_t> reachedNs) {
    const std::vector<std::int16_t>* samples = mix_.Samples(tone);
    if (!samples)
        return;
    const auto length = static_cast<std::int64_t>(samples->size());
    const std::int64_t lengthNs = clock_.Nanoseconds(length);
    if (reachedNs && now.monotonicNs - *reachedNs >= lengthNs)
        return; // its time is over before the service heard of it
    // After any tone still to sound; sooner than the end of the buffer where the device lets the
    // silence before it be taken back, though not within a period of what it plays: where its clock
    // is not known (it gives no delay, or not yet), what it plays lies as far back as it holds, and
    // the tones written, let go of as though they had sounded, may still be in it. Where it is, no
    // further on than that either: a stream that stood (its server held up) since its last status
    // still holds what the clock, running on, takes to have played.
    const std::int64_t after = mix_.EndAfter(0);
    const DeviceStatus held = device_.Status();
    const bool known = clock_.Known(now.monotonicNs);
    const std::int64_t sounding =
        known ? std::min(SoundingAt(now.monotonicNs), written_ - Held(held)) : written_ - Held(held);
    const std::int64_t rewindTo =
        std::max({after, letGoTo_, sounding + device_.PeriodFrames(), known ? after : writtenSoundsEnd_});
    if (!held.broken && rewindTo < written_)
        written_ -= device_.Rewind(static_cast<long>(written_ - rewindTo));
    const std::int64_t start = std::max(written_, after);
    const DeviceStatus status = device_.Status();
    const bool late = reachedNs && StartNs(start, status, now) - *reachedNs > LatestStartNs;
    // Unwritten once its length has passed (the stream broke, say), it would sound too late.
    const std::int64_t dropNs = (reachedNs ? *reachedNs : now.monotonicNs) + lengthNs;
    if (!late)
        mix_.Add({start, start + length, samples, ToneMix::Played, 0, dropNs,
                  reachedNs ? *reachedNs + LatestStartNs : 0});
    // No further ahead than a pass would write: on a device that gives nothing back, the tick's next
    // tone would otherwise follow behind a buffer filled with silence here.
    const long room = Room(status, written_ > 0);
    if (room > 0)
        WriteAhead(room);
}

std::int64_t ToneService::Feed(const Clocks& now) {
    if (restartAfter_ >= 0 && SoundingAt(now.monotonicNs) >= restartAfter_) {
        StreamLost(now);
        device_.Restart();
    }
    DeviceStatus status = device_.Status();
    if (status.broken) {
        StreamLost(now);
        if (!device_.Restart() || (status = device_.Status()).broken) {
            if (lostSinceNs_ == 0)
                lostSinceNs_ = now.monotonicNs;
            Forget(now);
            return RetryNs;
        }
        lostSinceNs_ = 0;
        takenNs_ = now.monotonicNs;
    }
    if (takenNs_ == 0)
        takenNs_ = now.monotonicNs;
    // Tones scheduled by where the stream stood would sound elsewhere now.
    if (status.timed && clock_.Observe(status, written_) == DeviceClock::Observed::Moved)
        Reschedule(now);
    // A stream that took nothing since the last pass stands, or steps coarser than a pass.
    if (heldAfterFeed_ > 0 && Held(status) >= heldAfterFeed_ && TakeBackOverdue(now, status))
        status = device_.Status();
    // Nothing is scheduled on a stream that has just started (again) until its statuses have
    // settled, nor while they disagree or are old. It is fed all the same: PulseAudio starts
    // playing only once its buffer is full, and until then gives no delay.
    const std::int64_t before = written_;
    if (!status.broken && !status.timed && Held(status) == 0)
        status = Start(status);
    const long held = Held(status);
    const long room = Room(status, status.timed || held < heldAfterFeed_);
    if (room > 0) {
        if (clock_.Trusted(now.monotonicNs) && restartAfter_ < 0)
            Place(now, room);
        WriteAhead(room);
    }
    if (written_ > before)
        takenNs_ = now.monotonicNs;
    heldAfterFeed_ = held + std::max<long>(0, room);
    Forget(now);
    // Twice a period, so that the buffer never holds less than a period less than it can: the delay
    // a sound server reports is more than the buffer, and it takes frames in chunks of its own. Where
    // the device's position steps coarsely, up to half of that sooner, by the device clock's choice,
    // so that its statuses fall all over the step.
    return std::max(ShortestWaitNs,
                    clock_.WaitNs(now.monotonicNs, clock_.Nanoseconds(device_.PeriodFrames()) / 2));
}

// A stream yet to play is written a period at a time until it says it plays: it may start on fewer
// frames than its buffer holds (ALSA's on a period), and silence written beyond them would hold the
// run's first tick back behind all of it on a device that gives nothing back. One that never says so
// (it gives no delay, or a sound server that starts only once its buffer is full) is filled.
DeviceStatus ToneService::Start(DeviceStatus status) {
    while (!status.broken && !status.timed && status.writable > 0) {
        const std::int64_t before = written_;
        WriteAhead(std::min(status.writable, device_.PeriodFrames()));
        if (written_ == before)
            break;
        status = device_.Status();
    }
    return status;
}

// How much to write: what the device takes, or where it plays (it took frames since the last pass)
// and cannot be seen to give back what it holds, up to the lead. Before it plays it is filled: a
// sound server starts a stream only once its buffer is full. Whether it gives frames back is asked
// with one, written again at once.
long ToneService::Room(const DeviceStatus& status, bool playing) {
    if (status.broken || status.writable <= 0 || !playing || rewinds_)
        return status.writable;
    if (written_ > 0 && device_.Rewind(1) == 1) {
        rewinds_ = true;
        --written_;
        WriteAhead(1);
        return status.writable;
    }
    const long period = device_.PeriodFrames();
    const long lead =
        std::max(2 * period, std::min(LeadPeriods * period,
                                      period + static_cast<long>(clock_.Frames(LeadBeyondPeriodNs))));
    return std::min(status.writable, std::max(0L, lead - Held(status)));
}

// Schedules each waiting tick whose second falls within the frames about to be written.
void ToneService::Place(const Clocks& now, long room) {
    const std::int64_t current = WholeSeconds(now.realtimeNs);
    // A tick starts no sooner than the tones played at once before it have ended: one that would
    // start later than its second is left to its edge, to follow them there.
    std::int64_t free = written_;
    for (const ToneMix::Sound& sound : mix_)
        if (sound.owner == ToneMix::Played)
            free = std::max(free, sound.end);
    for (ToneSchedule::Entry& entry : schedule_) {
        if (!entry.used || entry.state != ToneSchedule::State::Waiting)
            continue;
        if (SameSecond(entry.tick.Second, LocalSecond(current))) {
            entry.state = ToneSchedule::State::Missed; // its second has begun: too late
            continue;
        }
        if (!SameSecond(entry.tick.Second, LocalSecond(current + 1)))
            continue;
        // A leap second: the clock reads this second again before it reads the next.
        if (now.leapSecondAhead && (current + 1) % SecondsPerDay == 0) {
            entry.state = ToneSchedule::State::Missed;
            continue;
        }
        const std::int64_t secondNs = (current + 1) * NsPerSecond;
        std::int64_t start = clock_.FrameAt(secondNs - now.realtimeNs + now.monotonicNs);
        if (start + clock_.Frames(RefitNs) < free) {
            entry.state = ToneSchedule::State::Missed; // the frames of its second are taken already
            continue;
        }
        start = std::max(start, free);
        if (start >= written_ + room)
            continue;
        const std::int64_t secondMonotonicNs = secondNs - now.realtimeNs + now.monotonicNs;
        std::int64_t frame = start;
        bool room_for_all = true;
        for (unsigned i = 0; i < entry.tick.Count && room_for_all; ++i) {
            const std::vector<std::int16_t>* samples = mix_.Samples(entry.tick.Tones[i]);
            const auto length = static_cast<std::int64_t>(samples ? samples->size() : 0);
            const std::int64_t latestNs =
                secondMonotonicNs + clock_.Nanoseconds(frame - start) + LatestStartNs;
            room_for_all = samples && mix_.Add({frame, frame + length, samples, entry.id, i, 0, latestNs});
            entry.inMix[i] = room_for_all;
            frame += length;
        }
        if (!room_for_all) {
            mix_.RemoveIf([&](const ToneMix::Sound& sound) { return sound.owner == entry.id; });
            entry.state = ToneSchedule::State::Missed;
            continue;
        }
        entry.state = ToneSchedule::State::Scheduled;
        entry.secondNs = secondNs;
    }
}

// Writes the next frames of the stream: silence, and the tones where they lie.
void ToneService::WriteAhead(long frames) {
    frames = std::min(frames, static_cast<long>(frames_.size()));
    mix_.Mix(written_, frames_.data(), frames);
    const long taken = device_.Write(frames_.data(), frames);
    if (taken <= 0)
        return;
    for (const ToneMix::Sound& sound : mix_)
        if (sound.start < written_ + taken)
            writtenSoundsEnd_ = std::max(writtenSoundsEnd_, sound.end);
    written_ += taken;
}

// Lets go of what is over: tones that have sounded, tones played at once that no stream took in
// their time, and ticks scheduled for seconds long past (or, the clock set back, to come much later).
void ToneService::Forget(const Clocks& now) {
    const std::int64_t sounding = SoundingAt(now.monotonicNs);
    mix_.RemoveIf([&](const ToneMix::Sound& sound) {
        if (sound.end > sounding)
            return sound.owner == ToneMix::Played && sound.start >= written_ &&
                   now.monotonicNs > sound.dropNs;
        letGoTo_ = std::max(letGoTo_, sound.end);
        return true;
    });
    for (ToneSchedule::Entry& entry : schedule_)
        if (entry.used && entry.state == ToneSchedule::State::Scheduled &&
            std::abs(now.realtimeNs - entry.secondNs) > KeepScheduledNs)
            entry.used = false;
}

// A tone of a second that has not begun a tenth of a second after its edge (reached, or scheduled
// for it) stays silent: in a stream that stands (its server held up), which would play it when it
// goes on, it is taken out where the device gives it back. What has begun lies no further on than
// what the device says it still holds: a stream that stands holds what the clock, running on, takes
// to have played. A device never gives back what it has begun to play, and a tone only partly given
// back is written again and plays on. Returns whether frames were taken back.
bool ToneService::TakeBackOverdue(const Clocks& now, const DeviceStatus& status) {
    const auto overdue = [&](const ToneMix::Sound& sound) {
        return sound.latestNs != 0 && now.monotonicNs > sound.latestNs;
    };
    if (status.broken || std::none_of(mix_.begin(), mix_.end(), overdue))
        return false;
    const std::int64_t begun = std::min(SoundingAt(now.monotonicNs), written_ - Held(status));
    std::int64_t cut = written_;
    for (const ToneMix::Sound& sound : mix_)
        if (overdue(sound) && sound.start > begun)
            cut = std::min(cut, sound.start);
    const std::int64_t from = std::max(cut, letGoTo_);
    const long back = from < written_ ? device_.Rewind(static_cast<long>(written_ - from)) : 0;
    written_ -= back;
    // One the device would not give back whole has begun: it sounds, and is not tried again.
    mix_.RemoveIf([&](ToneMix::Sound& sound) {
        if (!overdue(sound))
            return false;
        if (sound.start <= begun || sound.start < written_) {
            sound.latestNs = 0;
            return false;
        }
        if (ToneSchedule::Entry* entry = schedule_.Find(sound.owner))
            schedule_.Withdrawn(*entry, sound.tone);
        return true;
    });
    return back > 0;
}

// Takes the unwanted tones that cannot have begun to sound out of the mix, and the frames they were
// written into out of the device, with those from just ahead of what sounds, so that a tick taken
// out can be scheduled anew where its second now falls. A tone whose start lies within the clock's
// uncertainty of what sounds may have begun (a device's position steps, so the stream may be up to
// a step further on than its statuses say), and one whose frames the device would not give back
// will sound: both stay, so that no tone is heard twice. False where the device kept some of them.
template <class Unwanted> bool ToneService::Withdraw(const Clocks& now, Unwanted unwanted) {
    const bool known = clock_.Known(now.monotonicNs);
    const std::int64_t sounding = SoundingAt(now.monotonicNs);
    const std::int64_t begun = known ? sounding + clock_.Uncertainty() : sounding;
    std::int64_t cut = written_;
    for (const ToneMix::Sound& sound : mix_)
        if (sound.start > begun && unwanted(sound))
            cut = std::min(cut, sound.start);
    if (cut < written_) {
        const std::int64_t from =
            std::max(known ? std::min(cut, sounding + device_.PeriodFrames()) : cut, std::min(cut, letGoTo_));
        written_ -= device_.Rewind(static_cast<long>(written_ - from));
    }
    mix_.RemoveIf([&](const ToneMix::Sound& sound) {
        if (sound.start <= begun || sound.start < written_ || !unwanted(sound))
            return false;
        if (ToneSchedule::Entry* entry = schedule_.Find(sound.owner))
            schedule_.Withdrawn(*entry, sound.tone);
        return true;
    });
    return written_ <= cut;
}

// The scheduled tones that have yet to sound are scheduled again; what the device would not give
// back goes with the rest of its buffer, though not under a tone that may have begun: the stream is
// thrown away once that tone, and those back to back with it (a tick's tones are one sound), have
// ended, and nothing is scheduled on it meanwhile.
void ToneService::Reschedule(const Clocks& now) {
    if (Withdraw(now, [](const ToneMix::Sound& sound) { return sound.owner != ToneMix::Played; }))
        return;
    const std::int64_t sounding = SoundingAt(now.monotonicNs);
    const std::int64_t begun = clock_.Known(now.monotonicNs) ? sounding + clock_.Uncertainty() : sounding;
    std::int64_t end = sounding;
    for (bool longer = true; longer;) {
        longer = false;
        for (const ToneMix::Sound& sound : mix_)
            if (sound.start <= std::max(begun, end) && sound.end > end) {
                end = sound.end;
                longer = true;
            }
    }
    if (end > sounding) {
        restartAfter_ = end;
        return;
    }
    StreamLost(now);
    device_.Restart();
}

// What the stream held is gone, and with it where the stream stands. A tone whose frames the device
// was handed counts as heard, as far as it got: the stream's end does not make sure they go unheard
// (Wine's driver plays on what it had passed to its server), and a tone heard twice is worse than
// one cut. A scheduled tone not handed over waits to be scheduled again; one played at once that was
// not plays from the new stream's start, in its turn.
void ToneService::StreamLost(const Clocks&) {
    restartAfter_ = -1;
    std::int64_t next = written_;
    mix_.RemoveIf([&](ToneMix::Sound& sound) {
        if (sound.start < written_)
            return true;
        if (sound.owner != ToneMix::Played) {
            if (ToneSchedule::Entry* entry = schedule_.Find(sound.owner))
                schedule_.Withdrawn(*entry, sound.tone);
            return true;
        }
        const std::int64_t length = sound.end - sound.start;
        sound.start = next;
        sound.end = next + length;
        next = sound.end;
        return false;
    });
    clock_.Forget();
}

void ToneService::ClockSet(const Clocks& now) {
    const DeviceStatus status = device_.Status();
    if (status.timed)
        clock_.Observe(status, written_);
    Reschedule(now);
}

std::int64_t ToneService::End(const Clocks& now) {
    const auto unreached = [&](const ToneMix::Sound& sound) {
        if (sound.owner == ToneMix::Played)
            return false;
        const ToneSchedule::Entry* entry = schedule_.Find(sound.owner);
        return !entry || sound.tone >= entry->reached;
    };
    // One that may have begun (see Withdraw) is cut only by closing the device.
    const std::int64_t sounding = SoundingAt(now.monotonicNs);
    const std::int64_t mayHaveBegun =
        clock_.Known(now.monotonicNs) ? sounding + clock_.Uncertainty() : sounding;
    const bool begun = std::any_of(mix_.begin(), mix_.end(), [&](const ToneMix::Sound& sound) {
        return unreached(sound) && sound.start <= mayHaveBegun && sound.end > sounding;
    });
    const bool withdrawn = !begun && Withdraw(now, unreached);
    schedule_.Clear();
    if (!withdrawn)
        return -1;
    return clock_.Nanoseconds(std::max<std::int64_t>(0, mix_.EndAfter(sounding) - sounding));
}

} // namespace sys
