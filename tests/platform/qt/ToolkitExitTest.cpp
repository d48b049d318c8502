#include "GuiTestSupport.h"
#include "Simulation.h"
#include "Unit1.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void PrintTheLastPortWrite() {
    std::string last = "none";
    for (const std::string& event : sim::Events())
        if (event.rfind("out ", 0) == 0)
            last = event;
    std::fprintf(stderr, "last port write: %s\n", last.c_str());
}

// Ends the process from inside the event loop while the worker is in the middle of a tick, as Qt
// does with exit(1) when its X11 connection breaks.
void ExitMidTick() {
    sim::Start(sim::Script({12, 0, 49, 998}, 3000).HoldAtTone(0));
    // Registered after the simulation exists and before the run's thread, so it runs after the
    // thread layer's own exit hook and before the simulation is destroyed.
    std::atexit(&PrintTheLastPortWrite);
    Form1->Button1->Click();
    // Registered after it, so it runs first: the tone the worker is held in ends as exit() begins.
    std::atexit(&sim::Release);
    QTimer::singleShot(0, [] {
        if (WaitUntil(sim::Holding))
            std::exit(1);
    });
    Application->Run();
}

} // namespace

TEST(ToolkitExitDeathTest, StopsTheRunFirstAndLeavesTheLineLow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitMidTick(), testing::ExitedWithCode(1),
                "Orvantic: ended by the window system during a run; the run was stopped first\n"
                "last port write: out 888 0\n");
}
