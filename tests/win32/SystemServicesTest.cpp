#include "Beeper.h"
#include "ClockTrust.h"
#include "LocalTime.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

namespace {

long MsOfDay(const TimeOfDay& t) {
    return ((t.Hour * 60L + t.Minute) * 60 + t.Second) * 1000 + t.Millisecond;
}

long MsOfDay(const SYSTEMTIME& t) {
    return ((t.wHour * 60L + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
}

} // namespace

// Read in a tight loop across two changes of the second: every reading lies between the system's
// local time just before and just after it, and none goes back, however the per-second decoding
// is cached.
TEST(LocalTime, FollowsTheSystemsLocalTimeAcrossChangesOfTheSecond) {
    constexpr long Resolution = 20; // GetLocalTime may advance only with the scheduler's tick
    long last = -1;
    for (int changes = 0; changes < 2;) {
        SYSTEMTIME before, after;
        GetLocalTime(&before);
        const long reading = MsOfDay(sys::LocalTime());
        GetLocalTime(&after);
        constexpr long HalfADay = 12L * 60 * 60 * 1000;
        if (MsOfDay(after) < MsOfDay(before) || MsOfDay(before) < last - HalfADay) { // midnight: start afresh
            last = -1;
            continue;
        }
        ASSERT_GE(reading, MsOfDay(before) - Resolution);
        ASSERT_LE(reading, MsOfDay(after) + Resolution);
        ASSERT_GE(reading, last);
        if (last >= 0 && reading / 1000 != last / 1000)
            ++changes;
        last = reading;
    }
}

// Wine's Beep returns at once; a tone's length is the pulse width all the same.
TEST(Beeper, ToneLastsItsDurationEvenWhereBeepReturnsAtOnce) {
    sys::Beeper beeper;
    const auto start = std::chrono::steady_clock::now();
    beeper.Play(1000, 60);
    beeper.Play(1200, 60);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
}

// The real answer of the system the tests run on (Wine has no Windows Time service): one of the
// sentences, each of which names the command that says more.
TEST(ClockTrust, TheSystemsAnswerPointsToW32tm) {
    const std::string sentence = sys::ClockTrust();
    std::cout << "this system: " << sentence << "\n";
    EXPECT_EQ(sentence.rfind("Clock", 0), 0u) << sentence;
    EXPECT_NE(sentence.find("w32tm /query /status"), std::string::npos) << sentence;
}
