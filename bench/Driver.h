#pragma once

#include "MachineLoad.h"
#include "Thread.h"

#include <cstdint>
#include <vector>

namespace bench {

struct Phase;

// When the run began (the click that started the worker), was told to stop (the second click) and
// ended (the worker had reported its end), by CLOCK_REALTIME in nanoseconds, and the machine's
// processor times then. Written on the main thread, or by the driver where the run was cut short.
struct RunSpan {
    std::int64_t startNs = 0;
    std::int64_t stopNs = 0;
    std::int64_t endNs = 0;
    CpuTimes startCpu;
    CpuTimes endCpu;
    // A termination signal closed the window before the worker had been stopped by its click and
    // had ended: the run lasted only from its start to endNs.
    bool cutShort = false;
    unsigned busyProcesses = 0; // the benchmark's own load, during the run and its floors
};

// Plays the user for each phase: measures the floors, clicks "Run / Stop", waits, clicks it again,
// waits for the worker to report its end and measures the floors again; then closes the window,
// which ends the application's loop. Its clicks reach the window the way the worker's reports do,
// through Synchronize, so the loop runs as in the program, and between the runs the main thread
// idles in its loop as it does between ticks. Made suspended, like the worker, and resumed by the
// caller. The class library owns and frees the thread, hence the phases live with the caller.
class TBenchDriver : public TThread {
  public:
    TBenchDriver(unsigned seconds, std::vector<Phase>& phases);

  protected:
    void Execute() override;

  private:
    void Measure(Phase& phase);
    void Run();
    void StartRun();
    void StopRun();
    void CheckEnded();
    void CloseWindow();

    unsigned seconds_;
    std::vector<Phase>& phases_;
    RunSpan span_;
    bool ended_ = false;
};

} // namespace bench
