/*
 * Reads wall time as monotonic time plus an offset plus what the present slew has gained so far.
 * Step and Slew fold that gain into the offset before restarting the slew from their moment, so
 * that nothing gained is lost or counted twice.
 */
#include "WallClock.h"

#include <algorithm>

std::int64_t WallClock::Slewed(std::int64_t monotonicNs) const {
    const std::int64_t into = std::clamp(monotonicNs, slewFromNs_, slewUntilNs_) - slewFromNs_;
    return into * slewPpm_ / 1000000;
}

std::int64_t WallClock::At(std::int64_t monotonicNs) const {
    return monotonicNs + offsetNs_ + Slewed(monotonicNs);
}

void WallClock::Step(std::int64_t monotonicNs, std::int64_t deltaNs) {
    offsetNs_ += Slewed(monotonicNs) + deltaNs;
    slewFromNs_ = monotonicNs;
    // A slew under way goes on after the step; where it is over, its end moves up too, as clamp
    // needs its bounds in order.
    slewUntilNs_ = std::max(slewUntilNs_, monotonicNs);
}

void WallClock::Slew(std::int64_t monotonicNs, std::int64_t ppm, std::int64_t untilNs) {
    offsetNs_ += Slewed(monotonicNs);
    slewPpm_ = ppm;
    slewFromNs_ = monotonicNs;
    slewUntilNs_ = untilNs;
}

std::int64_t WallClock::When(std::int64_t realtimeNs, std::int64_t fromNs) const {
    if (At(fromNs) >= realtimeNs)
        return fromNs;
    std::int64_t at = fromNs;
    if (slewPpm_ != 0 && fromNs < slewUntilNs_) {
        const std::int64_t left = realtimeNs - At(fromNs);
        const std::int64_t within = left * 1000000 / (1000000 + slewPpm_);
        at = std::min(slewUntilNs_, fromNs + within);
    }
    at += realtimeNs - At(at);
    // Integer division can leave the estimate some nanoseconds out, so the exact first moment is
    // walked to.
    while (At(at) < realtimeNs)
        ++at;
    while (at > fromNs && At(at - 1) >= realtimeNs)
        --at;
    return at;
}
