#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A thread that runs only while the simulation lets it: exactly one of the two runs at a time, and
// the hand-over happens where the thread parks (a system or device call that takes time) or ends.
// So a service loop of its own, blocked inside a call that hangs, leaves the simulated world going
// on, and every run is the same for the same seed.
class LockStep {
  public:
    explicit LockStep(std::function<void()> body);
    LockStep(const LockStep&) = delete;
    LockStep& operator=(const LockStep&) = delete;
    ~LockStep(); // once Finished

    // The simulation's side: lets the thread run until it parks again or ends.
    void Resume();
    // The thread's side: hands over to the simulation until it resumes the thread.
    void Park();
    bool Finished() const { return finished_; }

  private:
    enum Turn { Simulation, Thread };
    void HandTo(Turn turn);
    void WaitFor(Turn turn);

    std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<int> turn_{Simulation};
    bool finished_ = false;
    std::function<void()> body_;
    std::thread thread_;
};
