// The display goes away under the whole program during a run; its port the recording one.
//   display_loss_test PROGRAM    (starts X servers of its own; needs Xvfb and xdotool)

#include "WholeProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// An X server of the test's own on a free display, which the program's windows and xdotool use
// while it lives.
class XServer {
  public:
    XServer() {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        // Xvfb writes the display it took to descriptor 3 once it accepts connections.
        pid_ = Spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp"}, {{3, ready[1]}});
        close(ready[1]);
        char number[16] = {};
        if (pid_ > 0 && read(ready[0], number, sizeof number - 1) > 0) {
            const char* previous = std::getenv("DISPLAY");
            previous_ = previous ? previous : "";
            setenv("DISPLAY", (":" + std::to_string(std::atoi(number))).c_str(), 1);
            running_ = true;
        }
        close(ready[0]);
    }
    ~XServer() {
        Kill();
        setenv("DISPLAY", previous_.c_str(), 1);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Running() const { return running_; }
    void Kill() {
        if (pid_ > 0 && kill(pid_, SIGKILL) == 0)
            WaitForExit(pid_);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool running_ = false;
    std::string previous_;
};

} // namespace

// The display goes away during a run, as at a logout, a crash of the X server or a dropped ssh -X,
// and Qt ends the program itself. The program stops its run first, so its own last write is 0,
// and ends with a status and a line on standard error that say so.
TEST(DisplayLoss, KillingTheXServerAfterARiseEndsTheProgramWithItsOwnLineLow) {
    for (const auto delay :
         {std::chrono::milliseconds(5), std::chrono::milliseconds(20), std::chrono::milliseconds(40)}) {
        SCOPED_TRACE(delay.count());
        XServer server;
        ASSERT_TRUE(server.Running());
        const std::string errorsPath =
            testing::TempDir() + "display_loss_test_" + std::to_string(delay.count());
        const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(errors, 0);
        Program orvantic("display" + std::to_string(delay.count()), errors);
        close(errors);
        ASSERT_TRUE(orvantic.PressEnter());
        ASSERT_TRUE(orvantic.WaitForOwnWrites(1, 1)) << "a run starts";
        std::this_thread::sleep_for(delay);
        const pid_t pid = orvantic.Pid();
        server.Kill();
        int status = 0;
        ASSERT_TRUE(orvantic.WaitForEnd(status, std::chrono::seconds(30))) << "the program ends by itself";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
        std::stringstream said;
        said << std::ifstream(errorsPath).rdbuf();
        EXPECT_NE(said.str().find("ended by the window system during a run; the run was stopped first"),
                  std::string::npos)
            << said.str();
        int ownLast = -1;
        for (const PortWrite& write : orvantic.Writes())
            if (write.writer == pid)
                ownLast = write.value;
        EXPECT_EQ(ownLast, 0) << "the program's own last write";
    }
}
