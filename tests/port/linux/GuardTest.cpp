// The whole program on a virtual display, its port the recording one (RecordingParportSystem.cpp):
// however the program ends, the last value written to the data register is 0. One test kills an
// X server of its own under the program.
//   guard_test PROGRAM    (run under xvfb-run; needs xdotool)

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

std::string program;

using Clock = std::chrono::steady_clock;

struct PortWrite {
    double time; // seconds, CLOCK_REALTIME
    int value;
    pid_t writer;
};

std::vector<PortWrite> ReadPortLog(const std::string& path) {
    std::vector<PortWrite> writes;
    std::ifstream log(path);
    PortWrite write;
    while (log >> write.time >> write.value >> write.writer)
        writes.push_back(write);
    return writes;
}

double Now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Waits, looking every half millisecond, until done says so or limit has passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Starts a program; descriptors maps the child's descriptors to the parent's ones they are to be.
pid_t Spawn(std::vector<std::string> arguments, const std::vector<std::pair<int, int>>& descriptors = {}) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [child, parent] : descriptors)
        posix_spawn_file_actions_adddup2(&actions, parent, child);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int WaitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The program with its port recorded in a log of its own; killed if the test leaves it running.
class Program {
  public:
    // errors: where the program's standard error goes; the test's own where none is given.
    explicit Program(const std::string& name, int errors = STDERR_FILENO)
        : log_(testing::TempDir() + "guard_test_" + name + ".log") {
        std::remove(log_.c_str());
        setenv("ORVANTIC_PORT_LOG", log_.c_str(), 1);
        pid_ = Spawn({program}, {{STDERR_FILENO, errors}});
    }
    ~Program() {
        if (pid_ > 0 && kill(pid_, SIGKILL) == 0)
            WaitForExit(pid_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid_; }
    std::vector<PortWrite> Writes() const { return ReadPortLog(log_); }

    // Enter on the window's Run / Stop button, as the keyboard gives it, once the window shows.
    bool PressEnter() const {
        const pid_t xdotool =
            Spawn({"xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid", std::to_string(pid_),
                   "--name", "^Orvantic$", "windowfocus", "--sync", "key", "Return"});
        return xdotool > 0 && WaitForExit(xdotool) == 0;
    }

    // Waits until the program itself has written value to the data register count times in all.
    bool WaitForOwnWrites(int value, int count) const {
        return WaitFor([&] {
            int seen = 0;
            for (const PortWrite& write : Writes())
                seen += write.writer == pid_ && write.value == value;
            return seen >= count;
        });
    }

    // Ends the program, which the caller waits for; it is then no longer this object's to kill.
    int End(int signal) {
        kill(pid_, signal);
        const int status = WaitForExit(pid_);
        pid_ = -1;
        return status;
    }

    // Waits for the program to end by itself; false if it is still there after limit.
    bool WaitForEnd(int& status, std::chrono::milliseconds limit) {
        if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit))
            return false;
        pid_ = -1;
        return true;
    }

  private:
    std::string log_;
    pid_t pid_ = -1;
};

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
    Program orvantic("stop");
    ASSERT_TRUE(orvantic.PressEnter());
    ASSERT_TRUE(orvantic.WaitForOwnWrites(0, 2)) << "a run starts and ticks";
    ASSERT_TRUE(orvantic.PressEnter());
    const pid_t pid = orvantic.Pid();
    const int status = orvantic.End(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<PortWrite> writes = orvantic.Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().value, 0);
    for (const PortWrite& write : writes)
        EXPECT_EQ(write.writer, pid) << "a write from another process";
}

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
            testing::TempDir() + "guard_test_display" + std::to_string(delay.count());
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

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: guard_test PROGRAM\n");
        return 2;
    }
    program = argv[1];
    return RUN_ALL_TESTS();
}
