#include "WholeProgram.h"

#include "SessionSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

std::string program;
std::string scratch; // ScratchFile's folder, made on first use

using Clock = std::chrono::steady_clock;

std::vector<PortWrite> ReadPortLog(const std::string& path) {
    std::vector<PortWrite> writes;
    std::ifstream log(path);
    PortWrite write;
    while (log >> write.time >> write.value >> write.writer)
        writes.push_back(write);
    return writes;
}

std::string DescribeEnd(const siginfo_t& end) {
    if (end.si_code == CLD_EXITED)
        return "exit code " + std::to_string(end.si_status);
    return "signal " + std::to_string(end.si_status) + " (" + strsignal(end.si_status) + ")";
}

} // namespace

const std::string& ProgramPath() {
    return program;
}

double Now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
             std::chrono::microseconds every) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

std::string ScratchFile(const std::string& name) {
    if (scratch.empty()) {
        std::string folder = testing::TempDir() + "orvantic_whole_program.XXXXXX";
        if (!mkdtemp(folder.data())) {
            std::perror(("mkdtemp " + folder).c_str());
            std::exit(2);
        }
        // The program may run as another user (a Wayland session's): it writes its port log here.
        chmod(folder.c_str(), 0755);
        scratch = folder + "/";
    }
    return scratch + name;
}

int OpenForWriting(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::string ReadText(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

std::string CommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty())
            line += ' ';
        if (argument.find_first_of(" \t'\"\\$*?[]^") == std::string::npos)
            line += argument;
        else
            line += "'" + argument + "'";
    }
    return line;
}

std::string DescribeStatus(int status) {
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "wait status " + std::to_string(status);
}

pid_t Spawn(std::vector<std::string> arguments, const std::vector<std::pair<int, int>>& descriptors) {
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

Program::Program(const std::string& name, int errors, const Desktop& desktop)
    : desktop_(desktop), log_(ScratchFile("port_" + name + ".log")) {
    // Empty, and writable by whichever user the desktop runs the program as.
    const int log = OpenForWriting(log_);
    if (log >= 0) {
        fchmod(log, 0666);
        close(log);
    }
    setenv("ORVANTIC_PORT_LOG", log_.c_str(), 1);
    pid_ = Spawn(desktop.Command(program), {{STDERR_FILENO, errors}});
}

Program::~Program() {
    if (pid_ > 0 && kill(pid_, SIGKILL) == 0)
        WaitForExit(pid_);
}

std::vector<PortWrite> Program::Writes() const {
    return ReadPortLog(log_);
}

bool Ended(pid_t pid, std::string& how) {
    siginfo_t end{};
    if (waitid(P_PID, static_cast<id_t>(pid), &end, WEXITED | WNOHANG | WNOWAIT) != 0 || end.si_pid == 0)
        return false;
    how = DescribeEnd(end);
    return true;
}

testing::AssertionResult Desktop::PressEnter(pid_t program) const {
    const std::vector<std::string> command = {
        "xdotool", "search",     "--sync",      "--all",  "--onlyvisible", "--pid", std::to_string(program),
        "--name",  "^Orvantic$", "windowfocus", "--sync", "key",           "Return"};
    const std::string errorsPath = ScratchFile("xdotool_" + std::to_string(program) + ".err");
    const int errors = OpenForWriting(errorsPath);
    const pid_t xdotool = errors >= 0 ? Spawn(command, {{STDERR_FILENO, errors}}) : -1;
    close(errors);
    if (xdotool < 0)
        return testing::AssertionFailure() << "cannot start " << CommandLine(command);
    // search --sync looks for the window with no limit of its own, so the limit is here; and where
    // the program ends first, no window is coming.
    const auto limit = std::chrono::seconds(60);
    int status = 0;
    bool xdotoolEnded = false;
    std::string programEnd;
    WaitFor(
        [&] {
            xdotoolEnded = waitpid(xdotool, &status, WNOHANG) == xdotool;
            return xdotoolEnded || Ended(program, programEnd);
        },
        limit);
    if (!xdotoolEnded) {
        kill(xdotool, SIGKILL);
        WaitForExit(xdotool);
    }
    if (xdotoolEnded && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << CommandLine(command) << ": ";
    if (xdotoolEnded)
        failure << "ended with " << DescribeStatus(status);
    else if (!programEnd.empty())
        failure << "the program ended (" << programEnd << ") before its window was pressed";
    else
        failure << "the program's window was not found and pressed within " << limit.count() << " s";
    return failure << ". xdotool's standard error:\n" << ReadText(errorsPath);
}

const Desktop& X11() {
    static const Desktop x11;
    return x11;
}

bool Program::WaitForOwnWrites(int value, int count) const {
    return WaitFor([&] {
        int seen = 0;
        for (const PortWrite& write : Writes())
            seen += write.writer == pid_ && write.value == value;
        return seen >= count;
    });
}

int Program::End(int signal) {
    kill(pid_, signal);
    const int status = WaitForExit(pid_);
    pid_ = -1;
    return status;
}

bool Program::WaitForEnd(int& status, std::chrono::milliseconds limit) {
    if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit))
        return false;
    pid_ = -1;
    return true;
}

void Program::ExpectEndsOnItsOwnWithTheLineLow() {
    const pid_t pid = pid_;
    const int status = End(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<PortWrite> writes = Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().value, 0);
    for (const PortWrite& write : writes)
        EXPECT_EQ(write.writer, pid) << "a write from another process";
}

void Program::ExpectEnterStartsAndStopsARun() {
    ASSERT_TRUE(PressEnter());
    ASSERT_TRUE(WaitForOwnWrites(0, 2)) << "a run starts and ticks";
    ASSERT_TRUE(PressEnter());
    EXPECT_TRUE(WaitFor([&] { return ChildrenOf(pid_).empty(); })) << "the run ends, and its guard with it";
    ExpectEndsOnItsOwnWithTheLineLow();
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
        return 2;
    }
    program = argv[1];
    const int result = RUN_ALL_TESTS();
    if (!scratch.empty()) {
        if (result == 0)
            std::filesystem::remove_all(scratch);
        else
            std::fprintf(stderr, "The test's files, for a look: %s\n", scratch.c_str());
    }
    return result;
}
