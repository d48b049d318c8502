#include "LockStep.h"

#include <utility>

LockStep::LockStep(std::function<void()> body) : body_(std::move(body)) {
    thread_ = std::thread([this] {
        WaitFor(Thread);
        body_();
        finished_ = true;
        HandTo(Simulation);
    });
}

LockStep::~LockStep() {
    thread_.join();
}

void LockStep::Resume() {
    if (finished_)
        return;
    HandTo(Thread);
    WaitFor(Simulation);
}

void LockStep::Park() {
    HandTo(Simulation);
    WaitFor(Thread);
}

void LockStep::HandTo(Turn turn) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        turn_ = turn;
    }
    changed_.notify_one();
}

// A hand-over is usually answered within microseconds: a short spin spares the sleep and wake-up
// that would otherwise make a simulated day take many minutes.
void LockStep::WaitFor(Turn turn) {
    for (int i = 0; i < 200000; ++i) {
        if (turn_.load(std::memory_order_acquire) == turn)
            return;
        if (i > 1000)
            std::this_thread::yield();
    }
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return turn_ == turn; });
}
