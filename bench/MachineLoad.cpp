/*
 * Takes snapshots of running processor-time totals and turns the difference of two into an average
 * number of processors kept busy. ReadCpuTimes fills one snapshot, and LoadBetween subtracts the
 * earlier from the later.
 */
#include "MachineLoad.h"

#include "BusyProcesses.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace bench {

namespace {

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

} // namespace

CpuTimes ReadCpuTimes() {
    CpuTimes t;
    t.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    t.ownS = Seconds(own.ru_utime) + Seconds(own.ru_stime);
    t.loadS = BusyProcessesCpuSeconds();
    FILE* stat = std::fopen("/proc/stat", "r");
    // busyS and stealS stay 0 when the file cannot be opened; the other fields are already filled.
    if (!stat)
        return t;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    // The totals count only if eight fields parse. idle and iowait are read just to reach the
    // fields behind them.
    if (std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                    &iowait, &irq, &softirq, &steal) == 8) {
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        t.busyS = static_cast<double>(user + nice + system + irq + softirq) / tick;
        t.stealS = static_cast<double>(steal) / tick;
    }
    std::fclose(stat);
    return t;
}

MachineLoad LoadBetween(const CpuTimes& start, const CpuTimes& end) {
    MachineLoad load;
    load.cpus = sysconf(_SC_NPROCESSORS_ONLN);
    const double wall = end.wallS - start.wallS;
    if (wall <= 0)
        return load;
    const double ourLoad = end.loadS - start.loadS;
    // Over 10 s with 14 s busy, 9 s our own and 3 s of load, 2 s remain: 0.2 processors. The
    // sources tick differently, so a small negative remainder counts as 0.
    const double others = (end.busyS - start.busyS) - (end.ownS - start.ownS) - ourLoad;
    load.othersCpus = others > 0 ? others / wall : 0;
    load.loadCpus = ourLoad > 0 ? ourLoad / wall : 0;
    load.stealCpus = (end.stealS - start.stealS) / wall;
    return load;
}

} // namespace bench
