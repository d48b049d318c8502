// The display goes away under the whole program during a run; its port the recording one.
//   display_loss_test PROGRAM    (starts X servers of its own; needs Xvfb and xdotool)

#include "WholeProgram.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// The display goes away during a run, as at a logout, a crash of the X server or a dropped ssh -X,
// and Qt ends the program itself. The program stops its run first, so its own last write is 0,
// and ends with a status and a line on standard error that say so.
TEST(DisplayLoss, KillingTheXServerAfterARiseEndsTheProgramWithItsOwnLineLow) {
    for (const auto delay :
         {std::chrono::milliseconds(5), std::chrono::milliseconds(20), std::chrono::milliseconds(40)}) {
        SCOPED_TRACE(delay.count());
        XServer server;
        ASSERT_TRUE(server.Started());
        const std::string errorsPath = ScratchFile("display" + std::to_string(delay.count()) + ".err");
        const int errors = OpenForWriting(errorsPath);
        ASSERT_GE(errors, 0);
        Program orvantic("display" + std::to_string(delay.count()), errors);
        close(errors);
        const auto said = [&] { return ReadText(errorsPath); };
        ASSERT_TRUE(orvantic.PressEnter()) << "The program's standard error:\n" << said();
        ASSERT_TRUE(orvantic.WaitForOwnWrites(1, 1)) << "a run starts; the program's standard error:\n"
                                                     << said();
        std::this_thread::sleep_for(delay);
        const pid_t pid = orvantic.Pid();
        server.Kill();
        int status = 0;
        ASSERT_TRUE(orvantic.WaitForEnd(status, std::chrono::seconds(30)))
            << "the program ends by itself; its standard error:\n"
            << said();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << DescribeStatus(status);
        EXPECT_NE(said().find("ended by the window system during a run; the run was stopped first"),
                  std::string::npos)
            << said();
        int ownLast = -1;
        for (const PortWrite& write : orvantic.Writes())
            if (write.writer == pid)
                ownLast = write.value;
        EXPECT_EQ(ownLast, 0) << "the program's own last write";
    }
}
