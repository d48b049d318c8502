#include "LocalSecond.h"

#include <ctime>

namespace sys {

TimeOfDay LocalSecond(std::int64_t unixSecond) {
    const time_t second = static_cast<time_t>(unixSecond);
    tm local{};
    localtime_r(&second, &local);
    return {static_cast<std::uint16_t>(local.tm_hour), static_cast<std::uint16_t>(local.tm_min),
            static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec), 0};
}

} // namespace sys
