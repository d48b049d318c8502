#include "LocalSecond.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

// Run with TZ=Europe/Berlin, which Wine takes for the system's zone. Whatever the date today, each
// second is named by the zone's offset at that second: the tick's name and the second the worker
// reaches must agree across both changes, or the minute's signal is heard twice.
TEST(LocalSecond, NamesEachSecondByTheOffsetInForceThen) {
    TIME_ZONE_INFORMATION zone;
    GetTimeZoneInformation(&zone);
    ASSERT_EQ(zone.Bias, -60) << "the zone is not Central European: TZ=Europe/Berlin did not reach Wine";
    ASSERT_EQ(zone.DaylightDate.wMonth, 3);
    ASSERT_EQ(zone.StandardDate.wMonth, 10);

    const struct {
        const char* utc;
        std::int64_t unixSecond;
        std::uint16_t hour, minute, second;
    } cases[] = {
        {"2027-01-15 12:00:00", 1800014400, 13, 0, 0},  {"2027-03-28 00:59:59", 1806195599, 1, 59, 59},
        {"2027-03-28 01:00:00", 1806195600, 3, 0, 0},   {"2027-07-01 12:00:00", 1814443200, 14, 0, 0},
        {"2027-10-31 00:59:59", 1824944399, 2, 59, 59}, {"2027-10-31 01:00:00", 1824944400, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        const TimeOfDay local = sys::LocalSecond(c.unixSecond);
        EXPECT_EQ(local.Hour, c.hour);
        EXPECT_EQ(local.Minute, c.minute);
        EXPECT_EQ(local.Second, c.second);
        EXPECT_EQ(local.Millisecond, 0);
    }
}
