#include "GuiTestSupport.h"
#include "Simulation.h"
#include "Unit1.h"
#include "Unit2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

TimeOfDay At(std::uint16_t h, std::uint16_t m, std::uint16_t s, std::uint16_t ms) {
    return {h, m, s, ms};
}

// One run as a user makes it: click Run, let the clock play its script, click Stop.
Events RunScript(sim::Script script) {
    const int holdAt = script.holdAtTone;
    sim::Start(std::move(script));
    Form1->Button1->Click();
    if (holdAt >= 0) {
        EXPECT_TRUE(WaitUntil(sim::Holding));
        Form1->Button1->Click(); // stop requested in the middle of a tick
        sim::Release();
    } else {
        EXPECT_TRUE(WaitUntil([] { return sim::Finished() || Form1->ClockThread == nullptr; }));
        if (Form1->ClockThread)
            Form1->Button1->Click();
    }
    EXPECT_TRUE(WaitUntil([] { return Form1->ClockThread == nullptr; }));
    return sim::Events();
}

const char* const High = "out 888 1";
const char* const Low = "out 888 0";

struct ScriptedRun {
    const char* name;
    sim::Script script;
    Events expected;
    const char* panel;
};

const ScriptedRun runs[] = {
    {"no tick until the second first changes; the first scheduled ahead",
     sim::Script(At(12, 0, 41, 100), 500),
     {"next 12:00:42 1000/60"},
     "Running"},
    {"plain second: one 60 ms tone inside the pulse, then the next tick scheduled",
     sim::Script(At(12, 0, 41, 998), 600),
     {"next 12:00:42 1000/60", High, "report 1", "tone 1000/60", Low, "next 12:00:43 1000/60"},
     "Latecy: 1 ms"},
    {"multiple of ten: a second, higher tone",
     sim::Script(At(12, 0, 49, 998), 600),
     {"next 12:00:50 1000/60 1200/60", High, "report 1", "tone 1000/60", "tone 1200/60", Low,
      "next 12:00:51 1000/60"},
     "Latecy: 1 ms"},
    {"minute boundary: minute tick, then at once the tick of second 0, all scheduled as one",
     sim::Script(At(12, 0, 59, 998), 600),
     {"next 12:01:00 1500/120 1000/60 1200/60", High, "report 1", "tone 1500/120", Low,
      "next 12:01:01 1000/60", High, "report 123", "tone 1000/60", "tone 1200/60", Low,
      "next 12:01:01 1000/60"},
     "Latecy: 123 ms"},
    {"midnight: the hour is not compared, the minute is",
     sim::Script(At(23, 59, 59, 998), 600),
     {"next 00:00:00 1500/120 1000/60 1200/60", High, "report 1", "tone 1500/120", Low,
      "next 00:00:01 1000/60", High, "report 123", "tone 1000/60", "tone 1200/60", Low,
      "next 00:00:01 1000/60"},
     "Latecy: 123 ms"},
    {"clock set back: a tick for the changed second, and the one after it told",
     sim::Script(At(12, 0, 41, 998), 600).JumpAt(300, At(12, 0, 37, 500)),
     {"next 12:00:42 1000/60", High, "report 1", "tone 1000/60", Low, "next 12:00:43 1000/60", High,
      "report 501", "tone 1000/60", Low, "next 12:00:38 1000/60"},
     "Latecy: -499 ms"},
    {"stall of over two seconds: one tick, not one per second missed",
     sim::Script(At(12, 0, 41, 998), 600).JumpAt(300, At(12, 0, 44, 200)),
     {"next 12:00:42 1000/60", High, "report 1", "tone 1000/60", Low, "next 12:00:43 1000/60", High,
      "report 201", "tone 1000/60", Low, "next 12:00:45 1000/60"},
     "Latecy: 201 ms"},
    {"clock set forward across minutes: minute tick, then second tick",
     sim::Script(At(12, 0, 41, 998), 600).JumpAt(300, At(12, 3, 44, 200)),
     {"next 12:00:42 1000/60", High, "report 1", "tone 1000/60", Low, "next 12:00:43 1000/60", High,
      "report 201", "tone 1500/120", Low, "next 12:03:45 1000/60", High, "report 323", "tone 1000/60", Low,
      "next 12:03:45 1000/60"},
     "Latecy: 323 ms"},
    {"stop during a tick: the tick completes, the line ends low, no further tick",
     sim::Script(At(12, 0, 49, 998), 5000).HoldAtTone(0),
     {"next 12:00:50 1000/60 1200/60", High, "report 1", "tone 1000/60", "tone 1200/60", Low,
      "next 12:00:51 1000/60"},
     "Latecy: 1 ms"},
    {"a PCIe card's port, above 0x7FFF: the pulse goes to its data register",
     sim::Script(At(12, 0, 41, 998), 600).WithPortAt(0xE000),
     {"next 12:00:42 1000/60", "out 57344 1", "report 1", "tone 1000/60", "out 57344 0",
      "next 12:00:43 1000/60"},
     "Latecy: 1 ms"},
    {"no port access: the failure pattern, no write, no report, then the reason",
     sim::Script(At(12, 0, 41, 998), 600).WithoutPort("No port: in use (lp0)", "in use"),
     {"tone 600/100", "pause 50", "tone 600/100", "pause 50", "tone 500/100"},
     "No port: in use (lp0)"},
};

} // namespace

TEST(ClockThread, ScriptedRuns) {
    for (const ScriptedRun& run : runs) {
        SCOPED_TRACE(run.name);
        EXPECT_EQ(RunScript(run.script), run.expected);
        EXPECT_EQ(Form1->StatusBar1->PanelText(0), run.panel);
    }
}

// An error that escapes Execute (here a failing clock reading) ends the run as a stop does: the
// port is let go, the window is Idle again, and Run starts the next run.
TEST(ClockThread, ARunEndedByAnErrorLeavesTheWindowIdle) {
    const Events tick{"next 12:00:42 1000/60", High, "report 1",
                      "tone 1000/60",          Low,  "next 12:00:43 1000/60"};
    EXPECT_EQ(RunScript(sim::Script(At(12, 0, 41, 998), 5000).FailingClockAt(300)), tick);
    EXPECT_EQ(RunScript(sim::Script(At(12, 0, 41, 998), 600)), tick);
    EXPECT_EQ(sim::MostPortHolders(), 1);
}
