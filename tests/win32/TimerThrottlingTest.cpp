// The power-throttling requests, against a stand-in for SetProcessInformation that answers as
// each version of Windows does. Wine (8.0) refuses every power-throttling request alike, with
// ERROR_INVALID_FUNCTION, so what a Windows 10 refuses and keeps can only be shown this way.

#include "TimerThrottling.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Windows { Xp, Eight, Ten, Eleven };

Windows running = Windows::Eleven;
std::vector<std::string> asked; // every request, as "class control/state (size)"
unsigned long turnedOff = 0;    // the kinds of throttling that a request turned off

struct ThrottlingState {
    ULONG Version;
    ULONG ControlMask;
    ULONG StateMask;
};

constexpr int PowerThrottling = 4;
constexpr ULONG ExecutionSpeed = 0x1;
constexpr ULONG IgnoreTimerResolution = 0x4;

} // namespace

namespace win32 {

// Windows 8 has the function but not the class (1709 brought it, with the execution speed alone);
// Windows 10 refuses a mask with a flag it does not know, ERROR_INVALID_PARAMETER, as a whole.
bool SetOwnProcessInformation(int informationClass, void* information, unsigned long size) {
    if (running == Windows::Xp)
        return false;
    const auto* state = static_cast<const ThrottlingState*>(information);
    asked.push_back(std::to_string(informationClass) + " " + std::to_string(state->ControlMask) + "/" +
                    std::to_string(state->StateMask) + " v" + std::to_string(state->Version) + " (" +
                    std::to_string(size) + ")");
    const ULONG known = running == Windows::Eleven ? ExecutionSpeed | IgnoreTimerResolution
                        : running == Windows::Ten  ? ExecutionSpeed
                                                   : 0;
    if (informationClass != PowerThrottling || size != sizeof(ThrottlingState) || state->Version != 1 ||
        (state->ControlMask & ~known) != 0)
        return false;
    turnedOff |= state->ControlMask & ~state->StateMask;
    return true;
}

} // namespace win32

TEST(TimerThrottling, EachKindIsAskedForOnItsOwnSoThatWindows10KeepsTheOneItKnows) {
    const std::vector<std::string> bothAlone = {"4 1/0 v1 (12)", "4 4/0 v1 (12)"};
    const struct {
        const char* what;
        Windows system;
        std::vector<std::string> asked;
        unsigned long turnedOff;
    } cases[] = {
        {"Windows 11: both off", Windows::Eleven, bothAlone, ExecutionSpeed | IgnoreTimerResolution},
        {"Windows 10: the execution speed off, the unknown timer flag refused", Windows::Ten, bothAlone,
         ExecutionSpeed},
        {"Windows 8: both refused, nothing else happens", Windows::Eight, bothAlone, 0},
        {"Windows XP: no SetProcessInformation at all", Windows::Xp, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        running = c.system;
        asked.clear();
        turnedOff = 0;
        win32::KeepTimersPrecise();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(turnedOff, c.turnedOff);
    }
}
