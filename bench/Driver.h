#pragma once

#include "MachineLoad.h"
#include "Thread.h"

#include <cstdint>

namespace bench {

// When the run began (the click that started the worker) and ended (the worker had reported its
// end), by CLOCK_REALTIME in nanoseconds, and the machine's processor times then. Written on the
// main thread.
struct RunSpan {
    std::int64_t startNs = 0;
    std::int64_t endNs = 0;
    CpuTimes startCpu;
    CpuTimes endCpu;
};

// Plays the user for one run: clicks "Run / Stop", waits, clicks it again, and closes the window
// once the worker has reported its end, which ends the application's loop. Its clicks reach the
// window the way the worker's reports do, through Synchronize, so the loop runs as in the program.
// Made suspended, like the worker, and resumed by the caller. The class library owns and frees
// the thread, hence the span lives with the caller.
class TBenchDriver : public TThread {
  public:
    TBenchDriver(unsigned seconds, RunSpan& span);

  protected:
    void Execute() override;

  private:
    void StartRun();
    void StopRun();
    void CheckEnded();
    void CloseWindow();

    unsigned seconds_;
    RunSpan& span_;
    bool ended_ = false;
};

} // namespace bench
