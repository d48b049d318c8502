#pragma once

namespace bench {

// The goals hold for an idle machine, so the figures say how idle it was: the processor time the
// rest of the machine used while the run went on.
struct CpuTimes {
    double wallS = 0;
    double busyS = 0;  // all processors, all processes, from /proc/stat
    double stealS = 0; // taken by the hypervisor from this virtual machine
    double ownS = 0;   // this process, all its threads
    double loadS = 0;  // the benchmark's busy processes (BusyProcesses), while there are any
};

CpuTimes ReadCpuTimes();

struct MachineLoad {
    double othersCpus = 0; // processors' worth of work by other processes: 0 on an idle machine
    double loadCpus = 0;   // by the benchmark's busy processes
    double stealCpus = 0;
    long cpus = 0;
};

MachineLoad LoadBetween(const CpuTimes& start, const CpuTimes& end);

} // namespace bench
