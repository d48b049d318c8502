#include "ZeroSleepMode.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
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

// The window toolkit sets the program's locale from the environment; a German desktop's writes
// the decimal point as a comma. The locale is made here, into a folder of the test's own, from the
// C library's locale sources (Debian's locales package).
TEST(ZeroSleepMode, RunnableTasksWhateverTheLocale) {
    char folder[] = "/tmp/orvantic-locales.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string make = std::string("localedef -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    setenv("LOCPATH", folder, 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");

    EXPECT_EQ(sys::RunnableTasks("0.61 0.43 0.30 3/187 4521\n"), 3);
    EXPECT_EQ(sys::RunnableTasks("12.05 9.80 4.12 14/186 15854\n"), 14);

    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
}

// Pinned to one processor (taskset, a cpuset slice, a container's share), one busy process there
// is competition, however many processors the machine has.
TEST(ZeroSleepMode, CountsTheProcessorsThisThreadMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(sys::UsableProcessors(), CPU_COUNT(&all));

    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    long pinned = 0;
    sys::ZeroSleepMode withOneBusyProcess = ZeroSleepMode::Yield;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            return;
        pinned = sys::UsableProcessors();
        sys::ZeroSleepChooser chooser(pinned);
        withOneBusyProcess = chooser.Sample(2);
    }).join();
    EXPECT_EQ(pinned, 1);
    EXPECT_EQ(withOneBusyProcess, N);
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
