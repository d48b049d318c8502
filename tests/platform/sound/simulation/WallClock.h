#pragma once

#include <cstdint>

// The model's wall clock against the monotonic clock: set forward and back, slewed for a while by
// its discipline, stepped back a second where a leap second is inserted. Asked only for now and
// later, as time in the simulation only goes on.
class WallClock {
  public:
    explicit WallClock(std::int64_t offsetNs) : offsetNs_(offsetNs) {}

    std::int64_t At(std::int64_t monotonicNs) const;
    // The wall clock is set by `deltaNs` at that moment.
    void Step(std::int64_t monotonicNs, std::int64_t deltaNs);
    // From that moment until `untilNs` the wall clock runs faster by `ppm` parts in a million
    // (slower where negative), as a discipline slews it.
    void Slew(std::int64_t monotonicNs, std::int64_t ppm, std::int64_t untilNs);
    // The first moment from `fromNs` on at which the wall clock reads `realtimeNs`, no step coming.
    std::int64_t When(std::int64_t realtimeNs, std::int64_t fromNs) const;

  private:
    std::int64_t Slewed(std::int64_t monotonicNs) const;

    std::int64_t offsetNs_;
    std::int64_t slewPpm_ = 0;
    std::int64_t slewFromNs_ = 0;
    std::int64_t slewUntilNs_ = 0;
};
