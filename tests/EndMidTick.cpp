#include "EndMidTick.h"

#include "Simulation.h"
#include "Unit1.h"
#include "Unit2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

void EndMidTickAndCheck(const std::function<void()>& end, bool closesAtOnce) {
    Form1->ClockThreadDone(); // each round starts as a fresh program would
    sim::Start(sim::Script({12, 0, 49, 998}, 3000).OnReport(end));
    Form1->Button1->Click();
    Application->Run();

    const auto events = sim::Events();
    std::vector<std::string> writes;
    std::copy_if(events.begin(), events.end(), std::back_inserter(writes),
                 [](const std::string& e) { return e.rfind("out ", 0) == 0; });
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), "out 888 1");
    EXPECT_EQ(writes.back(), "out 888 0");
    std::vector<std::string> reports;
    std::copy_if(events.begin(), events.end(), std::back_inserter(reports),
                 [](const std::string& e) { return e.rfind("report ", 0) == 0; });
    if (closesAtOnce) {
        EXPECT_EQ(reports.size(), 1u) << "no report after the close";
    }
    const auto lastMillisecond = static_cast<std::uint16_t>(std::stoi(reports.back().substr(7)));
    EXPECT_EQ(Form1->StatusBar1->PanelText(0), LatencyText(lastMillisecond));
    EXPECT_EQ(Form1->ClockThread, nullptr) << "the window still refers to the worker that was freed";
}
