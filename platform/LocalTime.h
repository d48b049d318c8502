#pragma once

#include <cstdint>

// A reading of the local wall clock.
struct TimeOfDay {
    std::uint16_t Hour;        // 0-23
    std::uint16_t Minute;      // 0-59
    std::uint16_t Second;      // 0-59
    std::uint16_t Millisecond; // 0-999
};

namespace sys {

// The local time with milliseconds, as precise as the system's clock allows.
// Cheap enough to be called in a tight loop; safe on any thread.
TimeOfDay LocalTime();

// The next whole second as the clock will read it (hour, minute, second; millisecond 0), which
// daylight saving and a changed zone may put anywhere: not on the hot path.
TimeOfDay NextLocalSecond();

} // namespace sys
