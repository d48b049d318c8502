#include "DeviceClock.h"

#include <algorithm>

namespace sys {

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
// A reference is kept against later statuses for half a second at most, losing a part in this many
// of the time since: a device's clock may run slower than the system's, and a sound server's stream
// does by some 0.2 % while it adjusts its rate to the card's. Nor is it kept against one that puts
// the stream further back than a status can lag (a timer's tick on the loopback card, 4 ms): the
// stream has lost time (a server's graph was held up, say).
constexpr std::int64_t KeepReferenceNs = NsPerSecond / 2;
constexpr std::int64_t SlowerDeviceParts = 1000;
constexpr std::int64_t StaleMs = 5;
constexpr std::int64_t ConfirmBehindNs = NsPerSecond / 20;
// A status that puts the stream this much further on than the reference does not come from a
// device's steps: the stream was moved (to a sink with less delay, say).
constexpr std::int64_t JumpMs = 20;
// How long a stream's statuses take to settle once it has started: PipeWire's first ones, before
// its graph takes frames, put the stream up to 90 ms further on than it is, for some 200 ms.
constexpr std::int64_t SettleNs = NsPerSecond / 5;
// The age limit: without a status that agrees for this long (a device that stopped giving them, or
// whose delay is no longer believable), where the stream stands is no longer known.
constexpr std::int64_t AgeLimitNs = NsPerSecond;

} // namespace

DeviceClock::DeviceClock(unsigned rate) : rate_(rate) {}

std::int64_t DeviceClock::Frames(std::int64_t ns) const {
    const std::int64_t scaled = ns * rate_;
    return (scaled >= 0 ? scaled + NsPerSecond / 2 : scaled - NsPerSecond / 2) / NsPerSecond;
}

std::int64_t DeviceClock::Nanoseconds(std::int64_t frames) const {
    return frames * NsPerSecond / rate_;
}

std::int64_t DeviceClock::FrameAt(std::int64_t monotonicNs) const {
    const std::int64_t elapsed = monotonicNs - stampNs_;
    return frame_ + Frames(elapsed - elapsed / SlowerDeviceParts);
}

bool DeviceClock::Known(std::int64_t monotonicNs) const {
    return referenced_ && monotonicNs - confirmedNs_ <= AgeLimitNs;
}

// A status further back than the reference is not believed until others confirm it (see
// Observe): where the position moves in whole periods (Wine's WASAPI, 10 ms), one in a few dozen
// lags past StaleMs, and refusing to schedule on each of those would leave their ticks to the edge.
bool DeviceClock::Trusted(std::int64_t monotonicNs) const {
    return Known(monotonicNs) && monotonicNs >= settledNs_;
}

void DeviceClock::Forget() {
    referenced_ = false;
    behindSinceNs_ = 0;
}

// A device moves its position in steps (a period, or a timer's tick), so a status may report a
// frame that sounded some time before its timestamp, never one still to sound: of the statuses
// seen, the one that puts the stream furthest on is the nearest. Older ones count for less as they
// age, in case the device's clock runs slower than the system's.
DeviceClock::Observed DeviceClock::Observe(const DeviceStatus& status, std::int64_t written) {
    const std::int64_t frame = written - status.delay;
    const std::int64_t elapsed = status.stampNs - stampNs_;
    Observed observed = Observed::Agrees;
    if (referenced_ && elapsed >= 0 && elapsed < KeepReferenceNs) {
        const std::int64_t kept = FrameAt(status.stampNs);
        if (kept > frame) {
            if (kept - frame <= static_cast<std::int64_t>(rate_) * StaleMs / 1000) {
                behindSinceNs_ = 0;
                confirmedNs_ = status.stampNs;
                return Observed::Agrees;
            }
            // Further back than a status can lag: either the stream lost time or this status is
            // wrong (PipeWire's, now and then, by up to a quarter of a second). Believed once the
            // statuses have said so for a while.
            if (behindSinceNs_ == 0)
                behindSinceNs_ = status.stampNs;
            if (status.stampNs - behindSinceNs_ < ConfirmBehindNs)
                return Observed::Agrees;
            observed = Observed::Moved;
        } else if (frame - kept > static_cast<std::int64_t>(rate_) * JumpMs / 1000) {
            observed = Observed::Moved;
        }
    }
    behindSinceNs_ = 0;
    if (!referenced_)
        settledNs_ = status.stampNs + SettleNs;
    referenced_ = true;
    frame_ = frame;
    stampNs_ = status.stampNs;
    confirmedNs_ = status.stampNs;
    return observed;
}

} // namespace sys
