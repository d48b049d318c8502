#include "SecondCache.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<long> decoded; // the seconds converted, in order

TimeOfDay CountingDecode(long second) {
    decoded.push_back(second);
    return {static_cast<std::uint16_t>(second / 3600 % 24), static_cast<std::uint16_t>(second / 60 % 60),
            static_cast<std::uint16_t>(second % 60), 0};
}

} // namespace

TEST(SecondCache, TheReadingThatSeesANewSecondConvertsNothingYetStaysRight) {
    SecondCache<long, &CountingDecode> cache;
    decoded.clear();
    const struct {
        long second;
        std::vector<long> converts; // what this reading converts
    } readings[] = {
        {100, {100}},               // first reading: nothing known yet
        {100, {101}},               // within the second: the next one, ahead of time
        {100, {}},    {101, {}},    // the new second is ready
        {101, {102}}, {105, {105}}, // a clock set forward: converted on the spot
        {90, {90}},                 // and back
        {90, {91}},
    };
    for (std::size_t i = 0; i < std::size(readings); ++i) {
        const auto& reading = readings[i];
        SCOPED_TRACE("reading " + std::to_string(i + 1) + ", of second " + std::to_string(reading.second));
        decoded.clear();
        const TimeOfDay t = cache.For(reading.second);
        EXPECT_EQ(decoded, reading.converts);
        EXPECT_EQ(t.Second, reading.second % 60);
        EXPECT_EQ(t.Minute, reading.second / 60 % 60);
    }
}
