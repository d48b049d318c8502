#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

// The benchmark's own load: processes that each keep a processor busy with nothing but
// computation, at the benchmark's priority, from construction to destruction, like a user's
// compiler or encoder beside the program. Should the benchmark die without destroying them, they
// die with the thread that made them.
class BusyProcesses {
  public:
    explicit BusyProcesses(unsigned count);
    ~BusyProcesses();
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

    unsigned Count() const { return static_cast<unsigned>(pids_.size()); }

  private:
    std::vector<pid_t> pids_;
};

// The processor time, user and system, that the busy processes alive now have used so far.
double BusyProcessesCpuSeconds();

} // namespace bench
