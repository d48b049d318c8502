#include "DeviceClock.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace sys {

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
// Long enough for the upper envelope to hold reports that lag little on devices whose position
// steps by 20 ms with jitter (a report lags less than 0.2 ms once in some hundred steps); short
// enough that a device's clock keeps one rate over it.
constexpr std::int64_t WindowNs = 16 * NsPerSecond;
// A status further from the fit than the device's step and this is not one of its steps: the
// stream moved (to a sink with another delay, say) or lost time (its server's graph held up).
constexpr std::int64_t BeyondStepMs = 5;
// Once the fit has run along the statuses that lag least for a while, a status further back than
// the device's step by more than this, or a quarter of the step where that is more (up to
// BeyondStepMs), is the stream losing time (it ran dry and waited, its server held up a few
// milliseconds), not its step: taken into the line, it would tilt it for a whole window, and the
// ticks scheduled on it would come early by a share of the time lost (a third of a millisecond for
// 5 ms lost, a second on). Where steps are coarse, how far back a status lags is itself known
// only to a share of the step, and a loss within it is no more told than before.
constexpr std::int64_t LostTimeNs = NsPerSecond / 1000;
// No device's position steps further than a period or this at a time: statuses each a little
// further back than the last (a stream that stands, fed every few milliseconds) teach no step
// beyond it, and are told as a stream that lost time.
constexpr std::int64_t LongestStepMs = 40;
// A status further back is believed only once others have said so for this long: PipeWire's is
// now and then a quarter of a second out. One further on is believed at once, since a device
// names no frame still to sound, unless it is older than the newest: only the newest statuses
// can tell where the stream is now (a report stamped across a clock step looks older than it is).
constexpr std::int64_t ConfirmBehindNs = NsPerSecond / 20;
// How long a stream's statuses must agree once it has started before anything is scheduled on
// them (PipeWire's first ones put the stream up to 90 ms further on than it is for some 200 ms).
// A status that disagrees before then starts the learning afresh, and is not a move: nothing
// stands on those statuses yet. A stream whose statuses did so is still settling for a while
// after its start: Wine's first positions jump about for a second or more, now and then standing
// still between, and a move would throw away the stream of a device that cannot take back what it
// holds, at each jump.
constexpr std::int64_t SettleNs = NsPerSecond / 5;
constexpr std::int64_t SettlingNs = 2 * NsPerSecond;
// How long a stream's statuses take to show how far its position steps, and a fit to run along
// those that lagged least.
constexpr std::int64_t LearnStepNs = NsPerSecond / 2;
// After a move, how many of the device's steps the new line's statuses must span before anything
// is scheduled on it (till then a tick is left to its edge), where its steps are longer than this.
constexpr std::int64_t RelearnSteps = 8;
constexpr std::int64_t OneStatusNs = NsPerSecond / 1000;
// A poll's whole millisecond, and the golden share, in millionths (see WaitNs).
constexpr std::int64_t MsNs = NsPerSecond / 1000;
constexpr std::int64_t GoldenMillionths = 618034;
// The age limit: without a status that agrees for this long (a device that stopped giving them, or
// whose delay is no longer believable), where the stream stands is no longer known.
constexpr std::int64_t AgeLimitNs = NsPerSecond;

} // namespace

DeviceClock::DeviceClock(unsigned rate, long period) : rate_(rate), period_(period), fit_(rate, WindowNs) {}

std::int64_t DeviceClock::Frames(std::int64_t ns) const {
    const std::int64_t scaled = ns * rate_;
    return (scaled >= 0 ? scaled + NsPerSecond / 2 : scaled - NsPerSecond / 2) / NsPerSecond;
}

std::int64_t DeviceClock::Nanoseconds(std::int64_t frames) const {
    return frames * NsPerSecond / rate_;
}

std::int64_t DeviceClock::FrameAt(std::int64_t monotonicNs) const {
    return fit_.FrameAt(monotonicNs);
}

// The device's step: how far back of the fit its statuses were seen, each within the allowance
// of the step seen before, so that what is learnt grows with what the device shows and not with a
// status that is out (PipeWire's, now and then, by a quarter of a second); and the period, which
// is how far a device's position steps as a rule, in a stream's first half second, while its
// statuses are too few to tell.
std::int64_t DeviceClock::Uncertainty() const {
    return std::max(step_, newestNs_ - startedNs_ < LearnStepNs ? static_cast<std::int64_t>(period_) : 0);
}

// Statuses taken every wait fall a wait's worth of the device's step further on each time: a wait
// of whole steps, or halves or thirds of one, puts them at the same few points of the step. Each
// wait, in whole milliseconds (as a poll waits) and no shorter than half the longest, is the one
// that lands nearest the next of points a golden share of the step apart, which lie most evenly
// over the step however many there are. Not where the step, or how far back statuses lag, is under
// a millisecond: a thread wakes some tens of microseconds late, give or take, which spreads such
// steps by itself (and statuses at a steady pace on a position that moves by the frame move on by
// what the pace has in common).
std::int64_t DeviceClock::WaitNs(std::int64_t nowNs, std::int64_t longestNs) {
    const std::int64_t stepNs = Nanoseconds(stepFrames_);
    if (fit_.Empty() || stepNs < MsNs || Nanoseconds(step_) < MsNs)
        return longestNs;
    // The points a golden share apart are those a share of one less the golden one apart, the
    // other way round: where no wait lands within half a millisecond of the next of the one, one
    // may of the other's (else every status would land a little short of its point, and the next
    // shorter still, till they lie at a few points of the step again).
    const std::int64_t shortestMs = (longestNs / 2 + MsNs - 1) / MsNs;
    const auto reachable = [&](std::int64_t millionths) {
        for (std::int64_t ns = stepNs * millionths / 1000000; ns < longestNs + MsNs; ns += stepNs) {
            const std::int64_t ms = (ns + MsNs / 2) / MsNs;
            if (ms >= shortestMs && ms <= longestNs / MsNs)
                return true;
        }
        return false;
    };
    const std::int64_t golden = reachable(GoldenMillionths) || !reachable(1000000 - GoldenMillionths)
                                    ? GoldenMillionths
                                    : 1000000 - GoldenMillionths;
    share_ = (share_ + golden) % 1000000;
    const std::int64_t target = stepNs * share_ / 1000000;
    std::int64_t best = longestNs;
    std::int64_t nearest = stepNs;
    for (std::int64_t ms = longestNs / MsNs; ms > 0 && ms >= shortestMs; --ms) {
        const std::int64_t off = std::llabs((nowNs + ms * MsNs) % stepNs - target);
        if (std::min(off, stepNs - off) < nearest) {
            nearest = std::min(off, stepNs - off);
            best = ms * MsNs;
        }
    }
    return best;
}

bool DeviceClock::Known(std::int64_t monotonicNs) const {
    return !fit_.Empty() && monotonicNs - confirmedNs_ <= AgeLimitNs;
}

bool DeviceClock::Trusted(std::int64_t monotonicNs) const {
    return Known(monotonicNs) && monotonicNs >= settledNs_ && monotonicNs >= relearntNs_;
}

void DeviceClock::Forget() {
    fit_.Clear();
    step_ = 0;
    stepFrames_ = 0;
    relearntNs_ = 0;
    behindSinceNs_ = 0;
}

void DeviceClock::Start(std::int64_t stampNs, std::int64_t frame) {
    fit_.Clear();
    fitFromNs_ = stampNs;
    fitFromFrame_ = frame;
    stood_ = false;
    fit_.Add(stampNs, frame);
    newestNs_ = stampNs;
    newestFrame_ = frame;
    confirmedNs_ = stampNs;
    behindSinceNs_ = 0;
}

// A status that agrees with the fit goes into it; one that does not is a move only once the stream
// has settled, and, where it puts the stream further back, once others have said so. One the
// device says is the first since its stream moved is a move whatever it shows: a move by less
// than the step agrees with the fit, which would hold the old line for a whole window.
DeviceClock::Observed DeviceClock::Observe(const DeviceStatus& status, std::int64_t written) {
    const std::int64_t frame = written - status.delay;
    const std::int64_t t = status.stampNs;
    if (fit_.Empty()) {
        Start(t, frame);
        startedNs_ = t;
        jumpy_ = false;
        lostTime_ = false;
        settledNs_ = t + SettleNs;
        return Observed::Agrees;
    }
    // A status may lie as far back of the fit as the device's step. Further on than the fit it may
    // lie by as much only while the fit is young (its first reports may all lag): one that has seen
    // many steps runs along those that lagged least. Further back than the step by more than a
    // millisecond or a quarter of the step, once the fit is no longer young, the stream lost time.
    const std::int64_t ahead = frame - fit_.FrameAt(t);
    const bool newest = t > newestNs_;
    const bool young = t - fitFromNs_ < LearnStepNs;
    const std::int64_t beyond = Frames(BeyondStepMs * NsPerSecond / 1000);
    // A status may lag by a whole step of the position (what every move of it had in common) even
    // where none was seen to: statuses taken a little quicker than the device steps each lag less
    // than the last, each above the line through those before it, for as long as they take to slip
    // by a step. (Not in what the service is told: a position that moves by the frame, read at a
    // steady pace, moves on by what the pace has in common, and lags by none of it.)
    const std::int64_t step = std::max(Uncertainty(), stepFrames_);
    const std::int64_t behind = young ? beyond : std::clamp(step / 4, Frames(LostTimeNs), beyond);
    if (!status.moved && ahead >= -step - behind && ahead <= (young ? step : 0) + beyond) {
        // A fit begun where the stream moved back (its server held up) may have begun while it still
        // stood: while the position stays where the fit began, the stream stands, and the first
        // status that shows it moving on begins the fit again (as does one further back than a step,
        // where it began to play on just after), else the fit's first status would stay above the
        // line the stream now plays on, and tilt it for a whole window.
        if (young && newest && lostTime_) {
            if (frame <= fitFromFrame_) {
                stood_ = true;
                newestNs_ = t;
                return Observed::Agrees;
            }
            lostTime_ = false;
            if (stood_ || ahead < -step) {
                Start(t, frame);
                return Observed::Agrees;
            }
        }
        // Past the step, once the fit is no longer young, a status may be one of a stream that lost
        // about a step's worth, lagging little since: it does not stop the statuses further back
        // from being believed.
        if (young || ahead >= -step)
            behindSinceNs_ = 0;
        const std::int64_t longest =
            std::max<std::int64_t>(period_, Frames(LongestStepMs * NsPerSecond / 1000));
        step_ = std::max(step_, std::min(-ahead, longest));
        confirmedNs_ = std::max(confirmedNs_, t);
        if (newest) {
            // The position moves in whole steps: by what all its moves have in common.
            if (frame > newestFrame_)
                stepFrames_ = std::gcd(stepFrames_, frame - newestFrame_);
            fit_.Add(t, frame);
            newestNs_ = t;
            newestFrame_ = frame;
        }
        return Observed::Agrees;
    }
    if (!newest)
        return Observed::Agrees;
    if (t < settledNs_ || (jumpy_ && t - startedNs_ < SettlingNs)) {
        Start(t, frame);
        step_ = 0;
        stepFrames_ = 0;
        jumpy_ = true;
        lostTime_ = false;
        settledNs_ = t + SettleNs;
        return Observed::Agrees;
    }
    if (ahead < 0 && !status.moved) {
        if (behindSinceNs_ == 0)
            behindSinceNs_ = t;
        if (t - behindSinceNs_ < ConfirmBehindNs) {
            newestNs_ = t;
            return Observed::Agrees;
        }
    }
    Start(t, frame);
    lostTime_ = ahead < 0;
    // One status lags by anything up to a step: where statuses were seen to lag by more than a tick
    // may be off, the line is trusted again once it rests on those of several steps.
    if (Nanoseconds(Uncertainty()) > OneStatusNs)
        relearntNs_ = t + RelearnSteps * Nanoseconds(Uncertainty());
    return Observed::Moved;
}

} // namespace sys
