#include "ZeroSleepMode.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

using sys::ZeroSleepMode;
constexpr ZeroSleepMode Y = ZeroSleepMode::Yield;
constexpr ZeroSleepMode N = ZeroSleepMode::Nap;
constexpr int Quiet = sys::ZeroSleepChooser::QuietSamplesBeforeYield;

std::vector<long> Repeat(long runnable, int times) {
    return std::vector<long>(static_cast<std::size_t>(times), runnable);
}

std::vector<long> Then(std::vector<long> first, const std::vector<long>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

TEST(ZeroSleepMode, RunnableTasksFromLoadavg) {
    const struct {
        const char* text;
        long runnable;
    } cases[] = {
        {"0.61 0.43 0.30 1/187 4521\n", 1},
        {"12.05 9.80 4.12 14/186 15854\n", 14},
        {"0.00 0.00 0.00 3/52 99", 3},
        {"", -1},
        {"0.61 0.43 0.30\n", -1},
        {"0.61 0.43 0.30 x/187 4521\n", -1},
        {"0.61 0.43 0.30 0/187 4521\n", -1}, // the reader itself always runs
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::RunnableTasks(c.text), c.runnable) << '"' << c.text << '"';
}

// Each case: the processors, the samples in turn (the sampling thread counted, -1 unreadable), and
// the mode after the last of them.
TEST(ZeroSleepMode, ChoosesFromTheRunnableTasks) {
    const struct {
        const char* what;
        long processors;
        std::vector<long> samples;
        ZeroSleepMode mode;
    } cases[] = {
        {"before any sample", 2, {}, Y},
        {"alone", 2, {1}, Y},
        {"one other task, a processor each", 2, {2}, Y},
        {"two busy processes beside the sampler on two processors", 2, {3}, N},
        {"one busy process on one processor", 1, {2}, N},
        {"the count unreadable", 2, {-1}, N},
        {"competition seen once, then quiet but not long enough", 2, Then({3}, Repeat(1, Quiet - 1)), N},
        {"competition seen once, then quiet long enough", 2, Then({3}, Repeat(2, Quiet)), Y},
        {"a quiet row broken by competition starts again", 2,
         Then(Then({3}, Repeat(1, Quiet - 1)), Then({4}, Repeat(1, Quiet - 1))), N},
        {"busy for long, then quiet long enough", 2, Then(Repeat(5, 500), Repeat(1, Quiet)), Y},
        {"yielding again, then competition", 2, Then(Then({3}, Repeat(1, Quiet)), {3}), N},
    };
    for (const auto& c : cases) {
        sys::ZeroSleepChooser chooser(c.processors);
        for (long runnable : c.samples)
            chooser.Sample(runnable);
        EXPECT_EQ(chooser.Mode(), c.mode) << c.what;
    }
}
