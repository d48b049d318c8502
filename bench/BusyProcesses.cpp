#include "BusyProcesses.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace bench {

namespace {

// The processes alive now, for BusyProcessesCpuSeconds: made and ended on the driver's thread,
// read on the main thread's too.
std::mutex livingMutex;
std::vector<pid_t> living;

double CpuSecondsOf(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* stat = std::fopen(path.c_str(), "r");
    if (!stat)
        return 0;
    char text[512];
    const std::size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[length] = '\0';
    // After the command's name, in parentheses: state, ppid, pgrp, session, tty, tpgid, flags, four
    // fault counts, then user and system time in clock ticks.
    const char* fields = std::strrchr(text, ')');
    unsigned long long user = 0, system = 0;
    if (!fields || std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                               &system) != 2)
        return 0;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The child of a process with threads may make only async-signal-safe calls: these are bare
// system calls.
[[noreturn]] void Spin(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    for (volatile unsigned long spins = 0;; spins = spins + 1) {
    }
}

} // namespace

BusyProcesses::BusyProcesses(unsigned count) {
    const pid_t parent = getpid();
    for (unsigned i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0)
            Spin(parent);
        if (pid > 0)
            pids_.push_back(pid);
    }
    const std::lock_guard<std::mutex> lock(livingMutex);
    living = pids_;
}

BusyProcesses::~BusyProcesses() {
    {
        const std::lock_guard<std::mutex> lock(livingMutex);
        living.clear();
    }
    for (const pid_t pid : pids_)
        kill(pid, SIGKILL);
    for (const pid_t pid : pids_)
        waitpid(pid, nullptr, 0);
}

double BusyProcessesCpuSeconds() {
    const std::lock_guard<std::mutex> lock(livingMutex);
    double seconds = 0;
    for (const pid_t pid : living)
        seconds += CpuSecondsOf(pid);
    return seconds;
}

} // namespace bench
