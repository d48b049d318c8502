#include "ClockTrust.h"

#include "ClockDiscipline.h"

#include <cstdio>
#include <cstring>

namespace {

// A duration in microseconds as a person reads it: "0.04 ms", "0.3 ms", "12 ms".
std::string Milliseconds(long us) {
    const double ms = us / 1000.0;
    char text[32];
    std::snprintf(text, sizeof text, ms < 0.1 ? "%.2f ms" : ms < 10 ? "%.1f ms" : "%.0f ms", ms);
    return text;
}

} // namespace

namespace sys {

std::string ClockTrust() {
    const clock_discipline::Reading clock = clock_discipline::Read();
    if (clock.error != 0)
        return std::string("Clock's synchronization unknown: the kernel did not say (") +
               std::strerror(clock.error) + "); see timedatectl";
    if (!clock.synchronized)
        return "Clock not synchronized: the ticks follow this computer's own clock (see timedatectl)";
    // systemd-timesyncd gives no estimate, only the bound.
    if (clock.estimatedErrorUs <= 0)
        return "Clock synchronized: error at most " + Milliseconds(clock.maximumErrorUs);
    return "Clock synchronized: estimated error " + Milliseconds(clock.estimatedErrorUs) + ", at most " +
           Milliseconds(clock.maximumErrorUs);
}

} // namespace sys
