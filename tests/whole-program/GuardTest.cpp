// The whole program on a virtual display, its port the recording one: however the program ends, the
// last value written to the data register is 0.
//   guard_test PROGRAM    (starts an X server of its own; needs Xvfb and xdotool)

#include "WholeProgram.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

struct Killed {
    bool whileHigh; // the program's own last write was a 1
    std::vector<PortWrite> writes;
    pid_t program;
};

// Starts a run and kills the program with SIGKILL delay after its first rising edge; returns
// once a write has come from another process (the guard) and that process has ended.
Killed KillAfterRise(std::chrono::milliseconds delay, int attempt) {
    Program orvantic("kill" + std::to_string(delay.count()) + "_" + std::to_string(attempt));
    EXPECT_TRUE(orvantic.PressEnter());
    EXPECT_TRUE(orvantic.WaitForOwnWrites(1, 1)) << "a run starts";
    std::this_thread::sleep_for(delay);
    const pid_t pid = orvantic.Pid();
    const double killedAt = Now();
    orvantic.End(SIGKILL);
    pid_t guard = -1;
    EXPECT_TRUE(WaitFor([&] {
        for (const PortWrite& write : orvantic.Writes())
            if (write.writer != pid)
                guard = write.writer;
        return guard > 0;
    })) << "a write from the guard";
    if (guard > 0)
        WaitForExit(guard); // ours once orphaned: this process is the subreaper
    Killed killed{false, orvantic.Writes(), pid};
    for (const PortWrite& write : killed.writes) {
        if (write.writer == pid)
            killed.whileHigh = write.value == 1;
        else
            std::printf("killed %lld ms after the rise: the guard wrote %d %.1f ms after the kill\n",
                        static_cast<long long>(delay.count()), write.value, (write.time - killedAt) * 1000);
    }
    return killed;
}

} // namespace

TEST(Guard, SigkillWhileTheLineIsHighLeavesItLow) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const XServer server;
    ASSERT_TRUE(server.Started());
    // Where in the tick the kill lands varies, so at a few distances from the edge, and again where
    // the program had already lowered the line itself before the kill took hold.
    for (const auto delay :
         {std::chrono::milliseconds(1), std::chrono::milliseconds(10), std::chrono::milliseconds(30)}) {
        SCOPED_TRACE(delay.count());
        bool whileHigh = false;
        for (int attempt = 0; attempt < 4 && !whileHigh && !HasFailure(); ++attempt) {
            const Killed killed = KillAfterRise(delay, attempt);
            ASSERT_FALSE(killed.writes.empty());
            EXPECT_EQ(killed.writes.back().value, 0);
            EXPECT_NE(killed.writes.back().writer, killed.program) << "the last write is the guard's";
            whileHigh = killed.whileHigh;
        }
        EXPECT_TRUE(whileHigh) << "no kill landed while the line was high";
    }
}

TEST(Guard, ANormalStopIsTheProgramsOwnAndTheGuardLeavesQuietly) {
    const XServer server;
    ASSERT_TRUE(server.Started());
    Program orvantic("stop");
    orvantic.ExpectEnterStartsAndStopsARun();
}
