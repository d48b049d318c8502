#include "TonePlacement.h"

#include "LocalSecond.h"
#include "ToneSamples.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace sys {

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
// How soon to try again after the device broke and would not start again.
constexpr std::int64_t RetryNs = 100000000;
constexpr std::int64_t ShortestWaitNs = 1000000;
// An anchor is kept against later statuses for half a second at most, losing a part in this many
// of the time since: a device's clock may run slower than the system's, and a sound server's stream
// does by some 0.2 % while it adjusts its rate to the card's. Nor is it kept against one that puts
// the stream further back than a status can lag (a timer's tick on the loopback card, 4 ms): the
// stream has lost time (a server's graph was held up, say).
constexpr std::int64_t KeepAnchorNs = NsPerSecond / 2;
constexpr std::int64_t SlowerDeviceParts = 1000;
constexpr std::int64_t StaleMs = 5;
constexpr std::int64_t ConfirmBehindNs = NsPerSecond / 20;
// How long a stream's statuses take to settle once it has started: PipeWire's first ones, before
// its graph takes frames, put the stream up to 90 ms further on than it is, for some 200 ms.
constexpr std::int64_t SettleNs = NsPerSecond / 5;
// Placed ticks are forgotten this long after their second: the worker reaches a tick within a
// pass of its second, or it stalled and ticks for a later second.
constexpr std::int64_t KeepPlacedNs = 2 * NsPerSecond;

bool SameSecond(const TimeOfDay& a, const TimeOfDay& b) {
    return a.Hour == b.Hour && a.Minute == b.Minute && a.Second == b.Second;
}

} // namespace

TonePlacement::TonePlacement(ToneDevice& device) : device_(device), rate_(device.Rate()) {}

const std::vector<std::int16_t>& TonePlacement::Samples(const Tone& tone) {
    for (const auto& made : samples_)
        if (made.first == tone)
            return made.second;
    samples_.emplace_back(tone, MakeTone(tone.Hz, static_cast<std::size_t>(rate_) * tone.Ms / 1000, rate_));
    return samples_.back().second;
}

std::int64_t TonePlacement::Frames(std::int64_t ns) const {
    const std::int64_t scaled = ns * rate_;
    return (scaled >= 0 ? scaled + NsPerSecond / 2 : scaled - NsPerSecond / 2) / NsPerSecond;
}

std::int64_t TonePlacement::Nanoseconds(std::int64_t frames) const {
    return frames * NsPerSecond / rate_;
}

// The frame the device plays at that moment, by its last timed status; without one, nothing
// written is taken to have sounded yet.
std::int64_t TonePlacement::SoundingAt(std::int64_t monotonicNs) const {
    if (!anchored_)
        return written_;
    const std::int64_t elapsed = monotonicNs - anchorNs_;
    return std::min(written_, anchorFrame_ + Frames(elapsed - elapsed / SlowerDeviceParts));
}

// A device moves its position in steps (a period, or a timer's tick), so a status may report a
// frame that sounded some time before its timestamp, never one still to sound: of the statuses
// seen, the one that puts the stream furthest on is the nearest. Older ones count for less as
// they age, in case the device's clock runs slower than the system's.
void TonePlacement::Anchor(const DeviceStatus& status) {
    const std::int64_t frame = written_ - status.delay;
    const std::int64_t elapsed = status.stampNs - anchorNs_;
    if (anchored_ && elapsed >= 0 && elapsed < KeepAnchorNs) {
        const std::int64_t kept = anchorFrame_ + Frames(elapsed - elapsed / SlowerDeviceParts);
        if (kept > frame) {
            if (kept - frame <= static_cast<std::int64_t>(rate_) * StaleMs / 1000) {
                behindSinceNs_ = 0;
                return;
            }
            // Further back than a status can lag: either the stream lost time or this status is
            // wrong (PipeWire's, now and then, by up to a quarter of a second). Believed once the
            // statuses have said so for a while.
            if (behindSinceNs_ == 0)
                behindSinceNs_ = status.stampNs;
            if (status.stampNs - behindSinceNs_ < ConfirmBehindNs)
                return;
        }
    }
    behindSinceNs_ = 0;
    if (!anchored_)
        settledNs_ = status.stampNs + SettleNs;
    anchored_ = true;
    anchorFrame_ = frame;
    anchorNs_ = status.stampNs;
}

template <class Visit> void TonePlacement::ForEachSpan(Visit visit) {
    for (Placement& placement : placements_)
        if (placement.state == State::Placed)
            for (unsigned i = 0; i < placement.tick.Count; ++i)
                visit(placement.spans[i]);
    for (Span& span : loose_)
        visit(span);
}

void TonePlacement::Expect(const Tick& next) {
    // A tick placed already stays as it is, and so does one whose second has come. Ticks that were
    // not placed are of no more use: their seconds have come.
    const auto settled = [&](const Placement& p) {
        return p.state != State::Waiting && SameSecond(p.tick.Second, next.Second);
    };
    if (std::any_of(placements_.begin(), placements_.end(), settled))
        return;
    placements_.erase(std::remove_if(placements_.begin(), placements_.end(),
                                     [](const Placement& p) { return p.state != State::Placed; }),
                      placements_.end());
    Placement placement{next, State::Waiting, {}, 0, 0};
    for (unsigned i = 0; i < next.Count; ++i)
        Samples(next.Tones[i]); // made now, off the edge's path
    placements_.push_back(placement);
}

std::int64_t TonePlacement::Feed(const Clocks& now) {
    DeviceStatus status = device_.Status();
    if (status.broken) {
        // What the stream held is gone: a tone that had begun has sounded as far as it got.
        Withdraw(SoundingAt(now.monotonicNs));
        Truncate();
        if (!device_.Restart())
            return RetryNs;
        status = device_.Status();
        if (status.broken)
            return RetryNs;
    }
    if (status.timed)
        Anchor(status);
    // Nothing is placed on a stream that has just started (again) until its statuses have settled,
    // nor while they disagree. It is fed all the same: PulseAudio starts playing only once its
    // buffer is full, and until then gives no delay.
    const bool settled = anchored_ && now.monotonicNs >= settledNs_ && behindSinceNs_ == 0;
    if (status.writable > 0) {
        if (settled)
            Place(now, status.writable);
        WriteAhead(status.writable);
    }
    if (!anchored_)
        return Nanoseconds(device_.PeriodFrames()) / 2;

    // Forget what is over: ticks placed for seconds long past (or, the clock set back, to come
    // much later), and tones that have sounded.
    const std::int64_t sounding = SoundingAt(now.monotonicNs);
    placements_.erase(std::remove_if(placements_.begin(), placements_.end(),
                                     [&](const Placement& p) {
                                         return p.state == State::Placed &&
                                                std::abs(now.realtimeNs - p.secondNs) > KeepPlacedNs;
                                     }),
                      placements_.end());
    loose_.erase(std::remove_if(loose_.begin(), loose_.end(),
                                [&](const Span& s) { return s.end <= sounding || s.lost; }),
                 loose_.end());

    // Twice a period, so that the buffer never holds less than a period less than it can: the
    // delay a sound server reports is more than the buffer, and it takes frames in chunks of its own.
    return std::max(ShortestWaitNs, Nanoseconds(device_.PeriodFrames()) / 2);
}

// Places each expected tick whose second falls within the frames about to be written.
void TonePlacement::Place(const Clocks& now, long room) {
    for (Placement& placement : placements_) {
        if (placement.state != State::Waiting)
            continue;
        const time_t current = static_cast<time_t>(now.realtimeNs / NsPerSecond);
        if (SameSecond(placement.tick.Second, LocalSecond(current))) {
            placement.state = State::Missed; // its second has begun: too late
            continue;
        }
        if (!anchored_ || !SameSecond(placement.tick.Second, LocalSecond(current + 1)))
            continue;
        const std::int64_t secondNs = (static_cast<std::int64_t>(current) + 1) * NsPerSecond;
        placement.secondNs = secondNs;
        const std::int64_t secondMonotonicNs = secondNs - now.realtimeNs + now.monotonicNs;
        const std::int64_t start = anchorFrame_ + Frames(secondMonotonicNs - anchorNs_);
        if (start < written_) {
            placement.state = State::Missed; // the frames of its second are written already
            continue;
        }
        if (start >= written_ + room)
            continue;
        std::int64_t frame = start;
        for (unsigned i = 0; i < placement.tick.Count; ++i) {
            const std::vector<std::int16_t>& samples = Samples(placement.tick.Tones[i]);
            placement.spans[i] = {frame, frame + static_cast<std::int64_t>(samples.size()), &samples, false};
            frame = placement.spans[i].end;
        }
        placement.state = State::Placed;
    }
}

// Writes the next frames of the stream: silence, and the tones where they lie.
long TonePlacement::WriteAhead(long frames) {
    mix_.assign(static_cast<std::size_t>(frames), 0);
    const std::int64_t from = written_;
    const std::int64_t to = written_ + frames;
    ForEachSpan([&](Span& span) {
        if (span.lost || span.end <= from || span.start >= to)
            return;
        const std::int64_t first = std::max(from, span.start);
        const std::int64_t last = std::min(to, span.end);
        std::copy(span.samples->begin() + (first - span.start), span.samples->begin() + (last - span.start),
                  mix_.begin() + (first - from));
    });
    const long taken = device_.Write(mix_.data(), frames);
    if (taken > 0)
        written_ += taken;
    return taken;
}

std::int64_t TonePlacement::NsUntilQuiet(const Clocks& now) {
    std::int64_t end = 0;
    ForEachSpan([&](Span& span) {
        if (!span.lost && span.start < written_)
            end = std::max(end, span.end);
    });
    return std::max<std::int64_t>(0, Nanoseconds(end - SoundingAt(now.monotonicNs)));
}

bool TonePlacement::Placed(const TimeOfDay& second, const Tone& tone) {
    for (Placement& placement : placements_) {
        if (!SameSecond(placement.tick.Second, second))
            continue;
        if (placement.state == State::Waiting)
            placement.state = State::Missed; // its second came before its frames did
        if (placement.played >= placement.tick.Count || !(placement.tick.Tones[placement.played] == tone))
            return false;
        const Span& span = placement.spans[placement.played++];
        return placement.state == State::Placed && !span.lost;
    }
    return false;
}

void TonePlacement::PlayNow(const Tone& tone, const Clocks& now) {
    // After any tone still to sound; sooner than the end of the buffer where the device lets the
    // silence before it be taken back, though not within a period of what it plays.
    std::int64_t after = 0;
    ForEachSpan([&](Span& span) {
        if (!span.lost)
            after = std::max(after, span.end);
    });
    const std::int64_t rewindTo = std::max(after, SoundingAt(now.monotonicNs) + device_.PeriodFrames());
    if (anchored_ && rewindTo < written_)
        written_ -= device_.Rewind(static_cast<long>(written_ - rewindTo));
    const std::vector<std::int16_t>& samples = Samples(tone);
    const std::int64_t start = std::max(written_, after);
    loose_.push_back({start, start + static_cast<std::int64_t>(samples.size()), &samples, false});
    const DeviceStatus status = device_.Status();
    if (!status.broken && status.writable > 0)
        WriteAhead(status.writable);
}

void TonePlacement::ClockStepped(const Clocks& now) {
    const DeviceStatus status = device_.Status();
    if (status.timed)
        Anchor(status);
    const std::int64_t cut = Withdraw(SoundingAt(now.monotonicNs));
    if (cut >= written_)
        return;
    const long unwanted = static_cast<long>(written_ - cut);
    const long rewound = device_.Rewind(unwanted);
    written_ -= rewound;
    if (rewound == unwanted)
        return;
    // What the device would not give back goes with the rest of its buffer.
    Truncate();
    device_.Restart();
}

// Marks every tone that has not begun to sound by `sounding` as taken out of the stream; returns
// the frame from which the stream holds nothing wanted. A tick none of whose tones has begun waits
// to be placed again.
std::int64_t TonePlacement::Withdraw(std::int64_t sounding) {
    std::int64_t cut = written_;
    for (Placement& placement : placements_) {
        if (placement.state != State::Placed)
            continue;
        const bool begun = placement.spans[0].start <= sounding;
        for (unsigned i = 0; i < placement.tick.Count; ++i) {
            Span& span = placement.spans[i];
            if (span.start > sounding) {
                cut = std::min(cut, span.start);
                span.lost = true;
            }
        }
        if (!begun && placement.played == 0)
            placement.state = State::Waiting;
    }
    for (Span& span : loose_)
        if (span.start > sounding) {
            cut = std::min(cut, span.start);
            span.lost = true;
        }
    return cut;
}

// The stream starts again from nothing: a tone that was sounding ends where it was written up to,
// and the device's timing has to be learnt anew.
void TonePlacement::Truncate() {
    ForEachSpan([&](Span& span) { span.end = std::min(span.end, written_); });
    anchored_ = false;
}

} // namespace sys
