#pragma once

#include <cstdint>

namespace sys {

// The wall clock and the service's monotonic clock, read together by the system's service runner.
struct Clocks {
    std::int64_t realtimeNs = 0;  // since 1970 UTC
    std::int64_t monotonicNs = 0; // the clock of the devices' timestamps
    // The system's clock discipline will insert a leap second at the coming midnight UTC: the clock
    // then reads 23:59:59 twice, and the second after the first is not midnight.
    bool leapSecondAhead = false;
};

} // namespace sys
