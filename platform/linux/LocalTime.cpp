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

// The worker's thread reads the zone again here, once a tick, after its edge: a zone changed in the
// desktop's settings names the next second, whatever the tone service's thread is doing. glibc's
// tzset and localtime_r take the same lock, so the service may convert on its thread meanwhile.
TimeOfDay NextLocalSecond() {
    tzset();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return LocalSecond(now.tv_sec + 1);
}

} // namespace sys
