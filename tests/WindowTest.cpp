#include "GuiTestSupport.h"
#include "Simulation.h"
#include "Unit1.h"
#include "Unit2.h"

#include <gtest/gtest.h>

namespace {

sim::Script StandingClock() {
    return sim::Script({12, 0, 41, 500}, 0);
}

} // namespace

TEST(Window, StartsIdleWithTheButtonAndAnEmptyPanel) {
    TForm1 form;
    EXPECT_EQ(form.Caption(), "Orvantic");
    EXPECT_EQ(form.Button1->Caption(), "Run / Stop");
    EXPECT_EQ(form.StatusBar1->PanelCount(), 1);
    EXPECT_EQ(form.StatusBar1->PanelText(0), "");
    EXPECT_EQ(form.ClockThread, nullptr);
}

TEST(Window, ClicksRunThenStopAndIgnoreClicksWhileStopping) {
    sim::Start(StandingClock());
    Form1->StatusBar1->SetPanelText(0, "previous run");

    Form1->Button1->Click();
    TClockThread* worker = Form1->ClockThread;
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(Form1->StatusBar1->PanelText(0), "Running");
    EXPECT_FALSE(worker->Terminated());

    // No events are served between these clicks, so the worker cannot report its end in between.
    Form1->Button1->Click();
    EXPECT_TRUE(worker->Terminated());
    Form1->Button1->Click();
    EXPECT_EQ(Form1->ClockThread, worker) << "a click while stopping starts nothing";

    ASSERT_TRUE(WaitUntil([] { return Form1->ClockThread == nullptr; }));
    EXPECT_EQ(Form1->StatusBar1->PanelText(0), "Running");
    // Nothing but the first tick scheduled: no write, no tone.
    EXPECT_EQ(sim::Events(), std::vector<std::string>{"next 12:00:42 1000/60"});
}

TEST(Window, RapidClicksNeverRunTwoWorkersAndLeaveTheLineLow) {
    sim::Start(sim::Script({12, 0, 41, 998}, 24LL * 60 * 60 * 1000));
    for (int click = 0; click < 200; ++click) {
        TClockThread* before = Form1->ClockThread;
        Form1->Button1->Click();
        if (before) {
            EXPECT_EQ(Form1->ClockThread, before);
            EXPECT_TRUE(before->Terminated());
        } else {
            ASSERT_NE(Form1->ClockThread, nullptr);
            EXPECT_EQ(Form1->StatusBar1->PanelText(0), "Running");
        }
        Application->ProcessMessages();
    }
    if (Form1->ClockThread)
        Form1->Button1->Click();
    ASSERT_TRUE(WaitUntil([] { return Form1->ClockThread == nullptr; }));

    EXPECT_EQ(sim::MostPortHolders(), 1);
    std::string lastWrite;
    for (const std::string& event : sim::Events())
        if (event.rfind("out", 0) == 0)
            lastWrite = event;
    EXPECT_TRUE(lastWrite.empty() || lastWrite == "out 888 0") << lastWrite;
}

// After the failure tones the panel says why in a few words, and its tooltip in a sentence; the
// next run starts without the old reason.
TEST(Window, WithoutPortAccessEveryClickPlaysTheFailureTonesAndShowsWhy) {
    const char* const summaries[] = {"No port: driver not open", "No port: not in group lp"};
    for (const char* summary : summaries) {
        SCOPED_TRACE(summary);
        const std::string reason = std::string("No access to the parallel port at 0x378: ") + summary;
        sim::Start(StandingClock().WithoutPort(summary, reason));
        Form1->Button1->Click();
        EXPECT_NE(Form1->ClockThread, nullptr);
        EXPECT_EQ(Form1->StatusBar1->PanelText(0), "Running");
        EXPECT_EQ(Form1->StatusBar1->Hint(), "");
        ASSERT_TRUE(WaitUntil([] { return Form1->ClockThread == nullptr; }));
        EXPECT_EQ(Form1->StatusBar1->PanelText(0), summary);
        EXPECT_EQ(Form1->StatusBar1->Hint(), reason);
        EXPECT_EQ(sim::Events().size(), 5u);
    }
}

TEST(Window, StopWhileThePortIsBusyEndsTheWaitAndPlaysNoFailureTones) {
    sim::Start(StandingClock().WithBusyPort());
    Form1->Button1->Click();
    ASSERT_TRUE(WaitUntil(sim::WaitingForPort));
    Form1->Button1->Click();
    ASSERT_TRUE(WaitUntil([] { return Form1->ClockThread == nullptr; }));
    EXPECT_TRUE(sim::Events().empty());
    EXPECT_EQ(Form1->StatusBar1->PanelText(0), "Running") << "a stop ends quietly";
    EXPECT_EQ(Form1->StatusBar1->Hint(), "");
}

// The system's word on its clock is the tooltip for the length of the run, beside the panel's
// texts, which stay as they are.
TEST(Window, ARunShowsTheClocksTrustAsTheTooltipUntilItEnds) {
    const std::string trust =
        "Clock not synchronized: the ticks follow this computer's own clock (see timedatectl)";
    sim::Start(StandingClock().WithClockTrust(trust));
    Form1->Button1->Click();
    ASSERT_TRUE(WaitUntil([&] { return Form1->StatusBar1->Hint() == trust; }));
    EXPECT_EQ(Form1->StatusBar1->PanelText(0), "Running");
    Form1->Button1->Click();
    ASSERT_TRUE(WaitUntil([] { return Form1->ClockThread == nullptr; }));
    EXPECT_EQ(Form1->StatusBar1->Hint(), "");
    EXPECT_EQ(Form1->StatusBar1->PanelText(0), "Running");
}
