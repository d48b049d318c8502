#include "Unit2.h"

#include <gtest/gtest.h>

TEST(Latency, IsTheDistanceToTheNearerFullSecondFromMinus500To499) {
    const struct {
        std::uint16_t millisecond;
        const char* text;
    } cases[] = {
        {0, "Latecy: 0 ms"},      {7, "Latecy: 7 ms"},    {499, "Latecy: 499 ms"},
        {500, "Latecy: -500 ms"}, {996, "Latecy: -4 ms"}, {999, "Latecy: -1 ms"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LatencyText(c.millisecond), c.text) << c.millisecond;
}
