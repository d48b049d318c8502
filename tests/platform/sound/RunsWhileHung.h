#pragma once

// Both systems' runners meet a device that hangs the same way: run after run started while it
// hangs keeps the one it hangs in, and each says once that it does not answer.

#include "Beeper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs, one after another, each scheduling and playing one tick; the first goes on only once its
// own thread has met the hang (waitUntilHung), so that every later one finds the device hung.
template <typename WaitUntilHung> void RunOneAfterAnotherWhileHung(int runs, WaitUntilHung waitUntilHung) {
    for (int run = 0; run < runs; ++run) {
        sys::Beeper beeper;
        if (run == 0)
            waitUntilHung();
        const sys::Tick tick{{12, 0, 10, 0}, {{1000, 6}}, 1};
        beeper.Schedule(tick);
        beeper.Play(tick.Second, tick.Tones[0]);
    }
}

inline void ExpectEachSaidOnceItDoesNotAnswer(const std::vector<std::string>& lines, int runs) {
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(runs));
    for (const std::string& line : lines)
        EXPECT_NE(line.find("does not answer"), std::string::npos) << line;
}
