#include "Beeper.h"

#include <cerrno>
#include <ctime>

// Tones without sound that last exactly as long as the real ones promise to, by the same clock,
// so that pulse widths measure the worker and not a sound device.

namespace sys {

Beeper::Beeper() : device_(nullptr) {}

Beeper::~Beeper() = default;

void Beeper::Play(unsigned, unsigned milliseconds) noexcept {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace sys
