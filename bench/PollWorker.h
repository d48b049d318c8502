#pragma once

#include <atomic>
#include <thread>

namespace bench {

// The usual way to tick, for comparison: a thread that reads the clock, then sleeps 1 ms
// (sys::Sleep), and stamps each change of second it sees into pollEdges. Runs while it exists.
class PollWorker {
  public:
    PollWorker();
    ~PollWorker();
    PollWorker(const PollWorker&) = delete;
    PollWorker& operator=(const PollWorker&) = delete;

  private:
    void Run();

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace bench
