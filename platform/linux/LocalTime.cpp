#include "LocalTime.h"

#include "SecondCache.h"

#include <ctime>

namespace sys {

namespace {

// Takes the C library's time-zone lock and costs microseconds: see SecondCache.
TimeOfDay Decode(time_t second) {
    tm local{};
    localtime_r(&second, &local);
    return {static_cast<std::uint16_t>(local.tm_hour), static_cast<std::uint16_t>(local.tm_min),
            static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec), 0};
}

} // namespace

TimeOfDay LocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    thread_local SecondCache<time_t, &Decode> cache;
    TimeOfDay result = cache.For(now.tv_sec);
    result.Millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
    return result;
}

} // namespace sys
