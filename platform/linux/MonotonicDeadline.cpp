#include "MonotonicDeadline.h"

#include <cerrno>

namespace sys {

namespace {

constexpr long NsPerSecond = 1000000000L;

// How early the sleep before a deadline ends. A sleep wakes late by the timer slack (50 us) and by
// however long the scheduler takes to run the thread again: on the 2-core machine of our benchmark
// (bench/run.sh, sleep_overshoot_us) about 0.1 ms at p50, its p99 from 0.4 to 3 ms depending on
// what other processes did. With this margin the tones of a 300 s run on the idle machine ended
// within 10 us of their length at p99 (tone_overrun_us). From there the clock is read until the
// deadline, without yielding: with other processes busy, a yield there handed the processor away
// for a time slice (some 3.6 ms) in a fifth of the tones, a loop of readings in a twentieth. That
// is at most a millisecond of a processor per tone, which the clock thread's loop keeps busy anyway.
constexpr long FinishMarginNs = 1000000L;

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
    while (!Passed(deadline)) {
    }
}

} // namespace sys
