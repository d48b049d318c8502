#include "LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

int SecondOfDay(const TimeOfDay& time) {
    return (time.Hour * 60 + time.Minute) * 60 + time.Second;
}

} // namespace

// The worker names the next second by a zone changed in the settings, though no other thread
// reads the zone again: the tone service's may be held in a device call meanwhile.
TEST(NextLocalSecond, FollowsAChangedZone) {
    setenv("TZ", "UTC", 1);
    tzset();
    const TimeOfDay utc = sys::NextLocalSecond();
    setenv("TZ", "Asia/Kolkata", 1);
    const TimeOfDay kolkata = sys::NextLocalSecond();
    constexpr int Day = 86400;
    const int ahead = ((SecondOfDay(kolkata) - SecondOfDay(utc)) % Day + Day) % Day;
    // Five and a half hours ahead; a second more where a second began between the readings.
    EXPECT_GE(ahead, 19800);
    EXPECT_LE(ahead, 19801);
    setenv("TZ", "UTC", 1);
    tzset();
}
