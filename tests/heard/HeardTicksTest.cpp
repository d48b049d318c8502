// The judging both heard rigs share, on made-up ticks and tones: which ticks an event leaves out of
// the verdict, and which tones count as sounding for no tick.

#include "HeardTicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using heard::Second;
constexpr std::int64_t OneMs = Second / 1000;
constexpr std::int64_t Midnight = 1767225600LL * Second;

std::int64_t Tick(int k) {
    return Midnight + k * Second + OneMs / 10; // the edge a tenth of a millisecond after the second
}

struct Case {
    std::string name;
    std::optional<heard::Event> event;
    std::vector<std::int64_t> extraTones; // beside one at each tick's second
    std::vector<int> silentTicks;         // ticks whose tone is missing
    std::size_t edges;
    heard::Heard expected;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

class Judging : public testing::TestWithParam<Case> {};

TEST_P(Judging, CountsTheTicksAndTones) {
    const Case& c = GetParam();
    std::vector<std::int64_t> edges, tones;
    for (int k = 0; k < static_cast<int>(c.edges); ++k) {
        edges.push_back(Tick(k));
        if (std::find(c.silentTicks.begin(), c.silentTicks.end(), k) == c.silentTicks.end())
            tones.push_back(Midnight + k * Second);
    }
    tones.insert(tones.end(), c.extraTones.begin(), c.extraTones.end());
    std::sort(tones.begin(), tones.end());
    heard::Run run;
    run.route = c.name;
    run.limitMs = 1;
    run.ticks = 8;
    run.event = c.event;
    run.strays = true;
    const heard::Heard result = heard::Report(run, edges, tones);
    EXPECT_EQ(result.heard, c.expected.heard) << c.name;
    EXPECT_EQ(result.judged, c.expected.judged) << c.name;
    EXPECT_EQ(result.strays, c.expected.strays) << c.name;
    EXPECT_EQ(result.ticksAfter, c.expected.ticksAfter) << c.name;
}

// An event after tick 2 (k = 1), ending 500 ms past that second.
const heard::Event Moved{2, false, Midnight + Second + 400 * OneMs, Midnight + Second + 500 * OneMs};
const heard::Event Closed{8, true, Midnight + 7 * Second + 900 * OneMs, Midnight + 7 * Second + 910 * OneMs};

INSTANTIATE_TEST_SUITE_P(
    HeardTicks, Judging,
    testing::Values(
        Case{"plain", std::nullopt, {}, {}, 8, {8, 8, 0, 0}},
        Case{"plain-a-tick-unheard", std::nullopt, {}, {3}, 8, {7, 8, 0, 0}},
        Case{"plain-beyond-the-ticks", std::nullopt, {}, {}, 10, {8, 8, 0, 0}},
        Case{"plain-a-tone-twice", std::nullopt, {Midnight + 4 * Second + 100 * OneMs}, {}, 8, {8, 8, 1, 0}},
        Case{"event-settling-ticks-not-judged", Moved, {}, {2, 3}, 8, {4, 4, 0, 0}},
        Case{"event-a-tick-after-them-unheard", Moved, {}, {5}, 8, {3, 4, 0, 0}},
        Case{"event-the-rest-of-a-cut-tone", Moved, {Midnight + Second + 700 * OneMs}, {}, 8, {4, 4, 0, 0}},
        Case{"event-a-tone-for-no-tick", Moved, {Midnight + 5 * Second + 400 * OneMs}, {}, 8, {4, 4, 1, 0}},
        Case{"ending-silent-after", Closed, {}, {}, 8, {8, 8, 0, 0}},
        Case{"ending-a-tone-for-the-next-second", Closed, {Midnight + 8 * Second}, {}, 8, {8, 8, 1, 0}},
        Case{"ending-a-tick-after-it", Closed, {}, {}, 9, {8, 8, 0, 1}}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
