#include "MonotonicDeadline.h"

#include <sched.h>

#include <cerrno>

namespace sys {

namespace {

constexpr long NsPerSecond = 1000000000L;

// How early the sleep before a deadline ends. A sleep wakes late by the timer slack (50 us) and by
// however long the scheduler takes to run the thread again: on the 2-core machine of our benchmark
// (bench/run.sh, sleep_overshoot_us) 0.1 ms at p50, 0.1-0.2 ms at p99 when idle, up to 1.3 ms at
// p99 when other processes keep both processors busy. The margin stays above that busy p99, so that
// a late wake-up seldom reaches the deadline; a longer one would buy little, since what it costs is
// that much reading and yielding per tone, which the clock thread's loop spends anyway, but under
// load each yield may hand the processor to another process for a time slice.
constexpr long FinishMarginNs = 2000000L;

timespec Before(timespec t, long ns) {
    t.tv_nsec -= ns;
    while (t.tv_nsec < 0) {
        t.tv_nsec += NsPerSecond;
        --t.tv_sec;
    }
    return t;
}

bool Passed(const timespec& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

} // namespace

timespec MonotonicAfter(unsigned milliseconds) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += milliseconds / 1000;
    t.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= NsPerSecond) {
        t.tv_nsec -= NsPerSecond;
        ++t.tv_sec;
    }
    return t;
}

long MillisecondsUntil(const timespec& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (deadline.tv_sec - now.tv_sec) * 1000L + (deadline.tv_nsec - now.tv_nsec) / 1000000L;
}

void SleepUntil(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void FinishAt(const timespec& deadline) {
    SleepUntil(Before(deadline, FinishMarginNs));
    while (!Passed(deadline))
        sched_yield();
}

} // namespace sys
