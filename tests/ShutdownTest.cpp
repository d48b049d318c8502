#include "Simulation.h"
#include "Unit1.h"

#include <gtest/gtest.h>

#include <algorithm>

// Closing the window while a worker is in the middle of a tick: the loop ends, the worker finishes
// its tick with the line low without touching the window, and Run returns.
TEST(Shutdown, ClosingMidTickLeavesTheLineLowAndTheWindowUntouched) {
    sim::Start(sim::Script({12, 0, 49, 998}, 3000).OnReport([] { Form1->Close(); }));
    Form1->Button1->Click();
    Application->Run();

    const auto events = sim::Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "out 888 1");
    EXPECT_EQ(events.back(), "out 888 0");
    EXPECT_EQ(
        std::count_if(events.begin(), events.end(), [](const auto& e) { return e.rfind("report", 0) == 0; }),
        1)
        << "no report after the close";
    EXPECT_EQ(Form1->StatusBar1->PanelText(0), "Latecy: 1 ms") << "only the report that closed the window";
    EXPECT_NE(Form1->ClockThread, nullptr) << "the end notification ran after the close";
}
