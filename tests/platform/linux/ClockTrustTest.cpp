#include "ClockTrust.h"
#include "ClockDiscipline.h"

#include <gtest/gtest.h>

#include <cerrno>

// The kernel's reading, linked in place of adjtimex.
namespace {
clock_discipline::Reading kernelSays;
} // namespace

clock_discipline::Reading clock_discipline::Read() {
    return kernelSays;
}

namespace {

struct Case {
    const char* name;
    clock_discipline::Reading reading;
    const char* sentence;
};

class ClockTrustFromTheKernel : public testing::TestWithParam<Case> {};

TEST_P(ClockTrustFromTheKernel, SaysItInOneSentence) {
    kernelSays = GetParam().reading;
    EXPECT_EQ(sys::ClockTrust(), GetParam().sentence);
}

const char* const NotSynchronized =
    "Clock not synchronized: the ticks follow this computer's own clock (see timedatectl)";

INSTANTIATE_TEST_SUITE_P(
    Readings, ClockTrustFromTheKernel,
    testing::Values(
        // chrony and ntpd give both figures.
        Case{"ChronySynchronized",
             {0, true, 300, 12000},
             "Clock synchronized: estimated error 0.3 ms, at most 12 ms"},
        Case{"NearAReference",
             {0, true, 40, 260},
             "Clock synchronized: estimated error 0.04 ms, at most 0.3 ms"},
        // systemd-timesyncd gives no estimate; the kernel grows its bound of 0 by 0.5 ms a second.
        Case{"TimesyncdSynchronized", {0, true, 0, 1500}, "Clock synchronized: error at most 1.5 ms"},
        // What an unsynchronized kernel reports: both figures at their limit of 16 s.
        Case{"NotSynchronized", {0, false, 16000000, 16000000}, NotSynchronized},
        Case{"ReadingRefused",
             {EPERM, false, 0, 0},
             "Clock's synchronization unknown: the kernel did not say (Operation not permitted); see "
             "timedatectl"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
