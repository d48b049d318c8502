// The whole program on a virtual display, its port the recording one, its tones through ALSA's
// "default" into a PulseAudio server of the test's own (a null sink, in a runtime folder of its
// own) that hangs: stopped with SIGSTOP before a run, or in the middle of one. Run must tick at
// once, and Stop and closing the window must end the run within half a second, whatever the
// server does. The times are printed, one line a case:
//   hung server before the run: first tick 12.3 ms after Enter; Stop 4.5 ms; close 6.7 ms
// and only a hang fails: nothing within HangBound.
//   hung_server_test PROGRAM    (needs Xvfb, xdotool, pulseaudio and ALSA's pulse plugin)

#include "WholeProgram.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr auto HangBound = std::chrono::seconds(10);

// A PulseAudio server with one null sink, reached through the runtime folder and the ALSA
// configuration (the scratch HOME's .asoundrc) it sets in this process's environment, which the
// program inherits.
class PulseServer {
  public:
    PulseServer() {
        const std::string home = ScratchFile("home");
        const std::string runtime = ScratchFile("runtime");
        mkdir(home.c_str(), 0700);
        mkdir(runtime.c_str(), 0700);
        std::ofstream(home + "/.asoundrc") << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        unsetenv("PULSE_SERVER");
        log_ = ScratchFile("pulseaudio.log");
        const int log = OpenForWriting(log_);
        // Without shared memory, which a root made with debootstrap may not have mounted.
        pid_ = Spawn({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                      "--log-target=stderr", "--log-level=info", "--disable-shm=yes", "-L",
                      "module-null-sink", "-L", "module-native-protocol-unix"},
                     {{STDERR_FILENO, log}});
        close(log);
        // Its own word that it serves: the line it logs once every module has loaded.
        std::string end;
        const bool ready = pid_ > 0 && WaitFor([&] {
                               return ReadText(log_).find("Daemon startup complete") != std::string::npos ||
                                      Ended(pid_, end);
                           });
        started_ = ready && end.empty() ? testing::AssertionSuccess()
                                        : testing::AssertionFailure()
                                              << "pulseaudio did not start ("
                                              << (end.empty() ? "no word" : end) << "); its log:\n"
                                              << ReadText(log_);
    }
    ~PulseServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            kill(pid_, SIGCONT);
            WaitForExit(pid_);
        }
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    const testing::AssertionResult& Started() const { return started_; }
    void Hang() const { kill(pid_, SIGSTOP); }

  private:
    testing::AssertionResult started_ = testing::AssertionFailure();
    std::string log_;
    pid_t pid_ = -1;
};

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int OwnWrites(const Program& program, int value) {
    int seen = 0;
    for (const PortWrite& write : program.Writes())
        seen += write.writer == program.Pid() && write.value == value;
    return seen;
}

// The run's guard: the program's child that keeps the port while a run lasts, and leaves once the
// run has let it go, which the run does after its tone service has ended.
std::vector<pid_t> Children(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream ids(ReadText(task.path().string() + "/children"));
        for (pid_t child; ids >> child;)
            children.push_back(child);
    }
    return children;
}

bool Gone(pid_t pid) {
    std::istringstream stat(ReadText("/proc/" + std::to_string(pid) + "/stat"));
    std::string id, name, state;
    return !(stat >> id >> name >> state) || state == "Z" || state == "X";
}

enum class HangAt { BeforeTheRun, DuringTheRun };

struct Case {
    const char* name; // as printed
    const char* file; // in the names of its files
    HangAt hang;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// How long from start until done, as printed: "12.3 ms", or "over 10 s" (a failure) where it hung.
std::string Timed(const Case& c, const char* what, Clock::time_point start,
                  const std::function<bool()>& done) {
    if (!WaitFor(done, HangBound)) {
        ADD_FAILURE() << c.name << ": " << what << " hung: not within " << HangBound.count() << " s";
        return "over " + std::to_string(HangBound.count()) + " s";
    }
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f ms", MsSince(start));
    return ms;
}

class HungServer : public testing::TestWithParam<Case> {};

// Each step is timed, and the line printed, however the steps before it went.
TEST_P(HungServer, RunTicksAtOnceAndStopAndCloseEndWithinTheHangBound) {
    const Case& c = GetParam();
    const PulseServer server;
    ASSERT_TRUE(server.Started());
    const XServer display;
    ASSERT_TRUE(display.Started());
    const std::string errorsPath = ScratchFile(std::string("errors_") + c.file);
    const int errors = OpenForWriting(errorsPath);
    Program orvantic(c.file, errors);
    close(errors);
    const auto ticked = [&](int count) {
        return [&orvantic, count] { return OwnWrites(orvantic, 0) >= count; };
    };

    if (c.hang == HangAt::BeforeTheRun)
        server.Hang();
    // From before the key is sent: xdotool's own search for the window counts in, which makes the
    // times printed upper bounds.
    auto enter = Clock::now();
    ASSERT_TRUE(orvantic.PressEnter());
    const std::string firstTick =
        Timed(c, "the first tick after Run", enter, [&] { return OwnWrites(orvantic, 1) >= 1; });
    EXPECT_TRUE(WaitFor(ticked(2), HangBound)) << c.name << ": the run stopped ticking";
    if (c.hang == HangAt::DuringTheRun) {
        server.Hang();
        EXPECT_TRUE(WaitFor(ticked(OwnWrites(orvantic, 0) + 2), HangBound))
            << c.name << ": the run stopped ticking once the server hung";
    }
    const std::vector<pid_t> guards = Children(orvantic.Pid());
    ASSERT_EQ(guards.size(), 1u) << c.name << ": the run's port has one guard";

    enter = Clock::now();
    ASSERT_TRUE(orvantic.PressEnter());
    const std::string stopped = Timed(c, "Stop", enter, [&] { return Gone(guards.front()); });

    // Closed while a run lasts, the server still hung.
    ASSERT_TRUE(orvantic.PressEnter());
    EXPECT_TRUE(WaitFor(ticked(OwnWrites(orvantic, 0) + 1), HangBound))
        << c.name << ": the second run did not tick";
    const auto closing = Clock::now();
    kill(orvantic.Pid(), SIGTERM);
    int status = 0;
    bool ended = false;
    const std::string closed =
        Timed(c, "closing", closing, [&] { return ended = orvantic.WaitForEnd(status, {}); });
    EXPECT_TRUE(!ended || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << c.name << ": " << DescribeStatus(status);

    std::string late = "-";
    for (const PortWrite& write : orvantic.Writes())
        if (write.value == 1) {
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.1f ms", (write.time - std::floor(write.time)) * 1000);
            late = ms;
            break;
        }
    std::printf("hung server %s: first tick %s after Enter (%s after its second); Stop %s; close %s\n",
                c.name, firstTick.c_str(), late.c_str(), stopped.c_str(), closed.c_str());
    std::printf("# %s: the program's standard error: %s\n", c.name, ReadText(errorsPath).c_str());
}

INSTANTIATE_TEST_SUITE_P(Pulse, HungServer,
                         testing::Values(Case{"before the run", "before", HangAt::BeforeTheRun},
                                         Case{"during the run", "during", HangAt::DuringTheRun}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return info.param.hang == HangAt::BeforeTheRun ? "BeforeTheRun" : "DuringTheRun";
                         });

} // namespace
