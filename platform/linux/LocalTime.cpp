#include "LocalTime.h"

#include "EdgePath.h"
#include "LocalSecond.h"
#include "SecondCache.h"

#include <ctime>

namespace sys {

EDGE_PATH TimeOfDay LocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    thread_local SecondCache<time_t, &LocalSecond> cache;
    TimeOfDay result = cache.For(now.tv_sec);
    result.Millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
    return result;
}

TimeOfDay NextLocalSecond() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return LocalSecond(now.tv_sec + 1);
}

} // namespace sys
