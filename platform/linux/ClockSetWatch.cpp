#include "ClockSetWatch.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

namespace sys {

ClockSetWatch::ClockSetWatch() : fd_(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    Arm();
}

ClockSetWatch::~ClockSetWatch() {
    if (fd_ >= 0)
        close(fd_);
}

void ClockSetWatch::Arm() {
    if (fd_ < 0)
        return;
    itimerspec never{};
    never.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    if (timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool ClockSetWatch::WasSet() {
    std::uint64_t expirations = 0;
    if (fd_ < 0 || read(fd_, &expirations, sizeof expirations) >= 0 || errno != ECANCELED)
        return false;
    Arm();
    return true;
}

} // namespace sys
