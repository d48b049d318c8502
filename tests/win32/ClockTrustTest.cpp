#include "ClockTrust.h"
#include "TimeService.h"

#include <gtest/gtest.h>

// What Windows says of its clock's keeping, linked in place of the service manager's answer and
// GetSystemTimeAdjustment's.
namespace {
time_service::Reading windowsSays;
} // namespace

time_service::Reading time_service::Read() {
    return windowsSays;
}

namespace {

using Service = time_service::Reading::Service;

struct Case {
    const char* name;
    time_service::Reading reading;
    const char* sentence;
};

class ClockTrustFromWindows : public testing::TestWithParam<Case> {};

TEST_P(ClockTrustFromWindows, SaysItInOneSentence) {
    windowsSays = GetParam().reading;
    EXPECT_EQ(sys::ClockTrust(), GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, ClockTrustFromWindows,
    testing::Values(
        Case{"ServiceSlewingTheClock",
             {Service::Running, true},
             "Clock being adjusted by a time service; how close it is, w32tm /query /status says"},
        // Another program's NTP client, with Windows' own service stopped.
        Case{"OtherServiceSlewingTheClock",
             {Service::NotRunning, true},
             "Clock being adjusted by a time service; how close it is, w32tm /query /status says"},
        Case{"ServiceRunning",
             {Service::Running, false},
             "Clock kept by the Windows Time service; how close it is, w32tm /query /status says"},
        Case{"NoService",
             {Service::NotRunning, false},
             "Clock not synchronized: the Windows Time service is not running, so the ticks follow this "
             "computer's own clock (see w32tm /query /status)"},
        Case{"ServiceManagerRefused",
             {Service::Unknown, false},
             "Clock's synchronization unknown: see w32tm /query /status"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
