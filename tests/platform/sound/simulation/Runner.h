#pragma once

#include "LockStep.h"
#include "ToneMailbox.h"
#include "ToneRun.h"

#include <cstdint>
#include <memory>

class World;

// Linux's runner of one run (platform/linux/Beeper.cpp) in simulated time: the real ToneRun on a
// thread of its own in lock-step with the world, woken by the worker's calls and by the wall
// clock being set, reading the clocks as that runner does.
class Runner final : public sys::ToneRun::System {
  public:
    static constexpr std::int64_t Never = INT64_MAX / 4;

    Runner(World& world, int run);
    ~Runner();

    // The world's side.
    void Start();
    // When the thread is next to go on: a wait that ends, a call that returns.
    std::int64_t ResumeAt() const;
    void Resume();
    bool Finished() const { return silent_ || run_.Finished(); }
    bool Parked() const { return parked_; }
    bool InDeviceCall() const { return inCall_; } // opening, or held by a device that does not answer
    // Until when the thread, woken, is held up before it runs (the system scheduling it late).
    std::int64_t HeldUpUntilNs() const { return heldUpUntilNs_; }
    void Schedule(const sys::Tick& next);
    bool Reach(const TimeOfDay& second, const sys::Tone& tone);
    void End();
    void ClockSet();
    int Run() const { return number_; }
    sys::ToneRun& Tones() { return run_; }
    std::int64_t EndTakenNs() const { return endTakenNs_; }

    // The thread's side: a device call that takes until `ns` (Never: until the server answers).
    void Block(std::int64_t ns, bool onServer);

    sys::Clocks Now() override;
    std::int64_t MonotonicNs() override;
    void Wait(std::int64_t ns) override;
    bool ClockWasSet(const sys::Clocks& now) override;
    std::size_t Take(sys::ToneMailbox::Call (&calls)[sys::ToneMailbox::MaxCalls], bool& ended) override;
    std::unique_ptr<sys::ToneDevice> Open(std::string& error) override;
    bool OpenFailed(const std::string& error, bool tell) override;

  private:
    void Wake(std::int64_t ns);
    void Sleep();

    World& world_;
    const int number_;
    sys::ToneMailbox mailbox_;
    sys::ToneRun run_;
    std::unique_ptr<LockStep> thread_;
    bool silent_ = false; // started while an earlier run's thread hangs: no thread, no tones
    bool parked_ = false;
    bool waiting_ = false; // in Wait, where a call or the clock being set wakes it
    bool inCall_ = false;
    bool onServer_ = false; // held until the server answers
    bool woken_ = false;    // the runner's wake-up descriptor is readable
    bool clockSet_ = false; // the clock-set watch is readable
    std::int64_t resumeAtNs_ = 0;
    std::int64_t heldUpUntilNs_ = 0;
    std::int64_t endTakenNs_ = -1;
};
