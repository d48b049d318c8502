#include "LocalTime.h"

#include <ctime>

namespace sys {

TimeOfDay LocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Breaking a time down takes the C library's time-zone lock; within one second the hour,
    // minute and second stay put, so each thread does it once per second only.
    thread_local time_t decodedSecond = -1;
    thread_local TimeOfDay decoded{};
    if (now.tv_sec != decodedSecond) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        decoded = {static_cast<std::uint16_t>(local.tm_hour), static_cast<std::uint16_t>(local.tm_min),
                   static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec), 0};
        decodedSecond = now.tv_sec;
    }
    TimeOfDay result = decoded;
    result.Millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
    return result;
}

} // namespace sys
