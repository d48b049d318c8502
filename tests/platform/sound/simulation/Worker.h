#pragma once

#include "LocalSecond.h"
#include "LocalTime.h"
#include "SecondCache.h"
#include "Tick.h"

#include <cstdint>

class Runner;
class Rules;
class World;

// The worker of one run as clock/Unit2.cpp drives the tones: it reads the second as Linux's
// LocalTime does, through a cache of this second's name and the next one's, and names the next
// second as NextLocalSecond does, reading the zone again first; it plays a tick's tones one after
// the other when the clock's second changes (each Reach, then the tone's length), schedules the
// next tick right after, and ends at Stop once its pass is over; its end posts End as the
// runner's end does.
class Worker {
  public:
    Worker(World& world, Rules& rules, Runner& runner, std::int64_t stopNs);

    std::int64_t NextNs() const { return nextNs_; }
    void Step();
    bool Exited() const { return exited_; }
    // The wall clock was set or the zone changed: the worker's polling sees it at once.
    void ClockChanged();

  private:
    void Pass();
    void Poll();
    void Schedule();
    std::int64_t WallSecond() const;

    enum class State { Polling, Playing, Exited } state_ = State::Polling;
    World& world_;
    Rules& rules_;
    Runner& runner_;
    const std::int64_t stopNs_;
    std::int64_t nextNs_ = 0;
    SecondCache<std::int64_t, &sys::LocalSecond> localTime_;
    std::uint16_t lastMinute_ = 0;
    std::uint16_t lastSecond_ = 0;
    std::int64_t crossedSecond_ = -1; // the wall second whose start was crossed, not stepped to
    std::int64_t crossedNs_ = -1;
    sys::Tick playing_{};
    unsigned nextTone_ = 0;
    std::int64_t dueNs_ = -1;   // where the current tone should sound, when known
    std::int64_t offsetNs_ = 0; // tones of this second already played
    TimeOfDay offsetSecond_{99, 99, 99, 0};
    unsigned toneIndex_ = 0;
    bool exited_ = false;
};
