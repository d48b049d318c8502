#include "ClockTrust.h"

#include <gtest/gtest.h>
#include <sys/timex.h>

#include <iostream>
#include <string>

// The real kernel's word, against its other interface's verdict: ntp_gettime says TIME_ERROR
// where the clock is not synchronized (as on these test machines, which run no time daemon).
TEST(ClockTrustOnThisMachine, AgreesWithTheKernelsVerdict) {
    const std::string sentence = sys::ClockTrust();
    std::cout << "this machine: " << sentence << "\n";
    ntptimeval now{};
    if (ntp_gettime(&now) == TIME_ERROR)
        EXPECT_EQ(sentence,
                  "Clock not synchronized: the ticks follow this computer's own clock (see timedatectl)");
    else
        EXPECT_EQ(sentence.rfind("Clock synchronized: ", 0), 0u) << sentence;
}
