#include "WholeProgram.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

std::string program;

using Clock = std::chrono::steady_clock;

std::vector<PortWrite> ReadPortLog(const std::string& path) {
    std::vector<PortWrite> writes;
    std::ifstream log(path);
    PortWrite write;
    while (log >> write.time >> write.value >> write.writer)
        writes.push_back(write);
    return writes;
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

bool Desktop::PressEnter(pid_t program) const {
    const pid_t xdotool =
        Spawn({"xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid", std::to_string(program),
               "--name", "^Orvantic$", "windowfocus", "--sync", "key", "Return"});
    return xdotool > 0 && WaitForExit(xdotool) == 0;
}

const Desktop& X11() {
    static const Desktop x11;
    return x11;
}

Program::Program(const std::string& name, int errors, const Desktop& desktop)
    : desktop_(desktop), log_(testing::TempDir() + "whole_program_" + name + ".log") {
    std::remove(log_.c_str());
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

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
        return 2;
    }
    program = argv[1];
    return RUN_ALL_TESTS();
}
