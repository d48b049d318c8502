/*
 * Plays the worker's loop as a state machine: it polls until the wall clock's second changes,
 * reaches the tick's tones one after another, schedules the next tick and looks at the clock
 * again. Each Step leaves in nextNs_ the moment the next one is due. A stop that comes during a
 * tick takes effect only once its tones have been reached.
 */
#include "Worker.h"

#include "LocalSecond.h"
#include "Rules.h"
#include "Runner.h"
#include "Ticks.h"
#include "World.h"

#include <ctime>

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
constexpr std::int64_t NsPerMs = 1000000;

std::int64_t FloorSecond(std::int64_t ns) {
    // Rounds down before the epoch too: -1 ns gives second -1, where plain division would give 0.
    return ns >= 0 ? ns / NsPerSecond : -((-ns + NsPerSecond - 1) / NsPerSecond);
}

} // namespace

Worker::Worker(World& world, Rules& rules, Runner& runner, std::int64_t stopNs)
    : world_(world), rules_(rules), runner_(runner), stopNs_(stopNs) {
    // The second under way at the start counts as already seen, so the first tick comes with the
    // next change.
    const TimeOfDay now = localTime_.For(WallSecond());
    lastMinute_ = now.Minute;
    lastSecond_ = now.Second;
    Schedule();
    Poll();
}

std::int64_t Worker::WallSecond() const {
    return FloorSecond(world_.Wall(world_.Now()));
}

void Worker::Schedule() {
    tzset();
    const std::int64_t next = WallSecond() + 1;
    const TimeOfDay name = sys::LocalSecond(next);
    rules_.Named(world_, runner_.Run(), next, name);
    runner_.Schedule(NextTick(name, lastMinute_, lastSecond_));
    // The loop's next reading, within this second, has its cache convert the next one.
    localTime_.For(WallSecond());
}

// Polling, the worker sees the next change of second a moment after it; Stop ends it at once.
void Worker::Poll() {
    state_ = State::Polling;
    const std::int64_t now = world_.Now();
    const std::int64_t next = WallSecond() + 1;
    const std::int64_t crossing = world_.CurrentWall().When(next * NsPerSecond, now);
    // The exact crossing is kept apart from the later moment at which the poll notices it, so that
    // dueNs_ is measured from the true edge.
    crossedNs_ = crossing;
    crossedSecond_ = next;
    const std::int64_t late = world_.Chance().Chance(0.01) ? world_.Chance().Spread(NsPerMs, 20 * NsPerMs)
                                                           : world_.Chance().Between(2000, 150000);
    nextNs_ = std::min(stopNs_ > now ? stopNs_ : now, crossing + late);
}

void Worker::ClockChanged() {
    if (state_ != State::Polling)
        return;
    // The crossing worked out before the clock was set no longer holds; -1 matches no present
    // second, so a tick found now has no due time.
    crossedSecond_ = -1;
    nextNs_ = std::min(nextNs_, world_.Now() + world_.Chance().Between(2000, 150000));
}

void Worker::Step() {
    if (state_ == State::Playing) {
        if (nextTone_ < playing_.Count) {
            const sys::Tone& tone = playing_.Tones[nextTone_];
            const bool posted = runner_.Reach(playing_.Second, tone);
            rules_.Reached(world_, runner_, playing_.Second, tone, toneIndex_++, dueNs_, posted);
            // Each tone is due where the one before it ends: after a first tone of 100 ms, the
            // second is due 100 ms past the crossing. A negative value means unknown and stays so.
            if (dueNs_ >= 0)
                dueNs_ += static_cast<std::int64_t>(tone.Ms) * NsPerMs;
            offsetNs_ += static_cast<std::int64_t>(tone.Ms) * NsPerMs;
            ++nextTone_;
            nextNs_ = world_.Now() + static_cast<std::int64_t>(tone.Ms) * NsPerMs;
            return;
        }
        // The tick's tones have all been reached: the next tick's schedule, then the loop goes on.
        Schedule();
    }
    if (world_.Now() >= stopNs_) {
        state_ = State::Exited;
        exited_ = true;
        nextNs_ = INT64_MAX / 4;
        return;
    }
    Pass();
}

// One pass of the worker's loop: a tick where the clock's minute or second has changed.
void Worker::Pass() {
    const std::int64_t second = WallSecond();
    const TimeOfDay now = localTime_.For(second);
    sys::Tick tick{};
    // This branch leaves lastSecond_ alone, so a second's tick can follow the minute's within the
    // same second.
    if (now.Minute != lastMinute_) {
        lastMinute_ = now.Minute;
        tick = MinuteTick(now);
    } else if (now.Second != lastSecond_) {
        lastSecond_ = now.Second;
        tick = SecondTick(now);
    } else {
        Poll();
        return;
    }
    // A further tick in the same second carries on the offset and the tone index: after 300 ms of
    // the minute's tones, its first tone is due 300 ms past the crossing, not on it.
    if (!sys::SameSecond(now, offsetSecond_)) {
        offsetSecond_ = now;
        offsetNs_ = 0;
        toneIndex_ = 0;
    }
    dueNs_ = second == crossedSecond_ ? crossedNs_ + offsetNs_ : -1;
    playing_ = tick;
    nextTone_ = 0;
    state_ = State::Playing;
    nextNs_ = world_.Now();
    Step();
}
