#include "Floor.h"

#include "ClockProbe.h"
#include "LocalTime.h"
#include "MonotonicDeadline.h"
#include "Records.h"
#include "Sleep.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace bench {

namespace {

constexpr int Tries = 5;
constexpr std::int64_t NsPerMs = 1000000;
constexpr std::int64_t NsPerSecond = 1000000000;
// Each part is taken twice, before the run and after it, for half of these.
constexpr std::int64_t EdgeSpanNs = 3 * NsPerSecond / 2;
constexpr std::int64_t SleepSpanNs = 3 * NsPerSecond / 2;

// Each try stops after its calls or TryLimit, whichever comes first: beside busy processes a
// Sleep(0) may take a millisecond. The clock is read once every Chunk calls, which adds less than
// a nanosecond to each.
constexpr int Chunk = 100;
constexpr auto TryLimit = std::chrono::milliseconds(200);

template <class Call> double BestNsPerCall(int calls, Call call) {
    double best = 1e18;
    for (int t = 0; t < Tries; ++t) {
        const auto start = std::chrono::steady_clock::now();
        int made = 0;
        std::chrono::duration<double, std::nano> took{};
        do {
            for (int i = 0; i < Chunk; ++i)
                call();
            made += Chunk;
            took = std::chrono::steady_clock::now() - start;
        } while (made < calls && took < TryLimit);
        best = std::min(best, took.count() / made);
    }
    return best;
}

// Runs one part, adding to its samples and to the processor time the machine spent meanwhile.
template <class Measure> void Take(Measure measure, std::initializer_list<FloorPart*> parts) {
    const CpuTimes start = ReadCpuTimes();
    measure();
    const CpuTimes end = ReadCpuTimes();
    for (FloorPart* part : parts) {
        part->spent.wallS += end.wallS - start.wallS;
        part->spent.busyS += end.busyS - start.busyS;
        part->spent.stealS += end.stealS - start.stealS;
        part->spent.ownS += end.ownS - start.ownS;
        part->spent.loadS += end.loadS - start.loadS;
        part->load = LoadBetween(CpuTimes{}, part->spent);
        part->us = Summarize(part->samplesUs);
    }
}

void MeasureStalls(Floor& floor) {
    using Clock = std::chrono::steady_clock;
    const auto stall = std::chrono::duration<double, std::micro>(StallUs);
    const auto start = Clock::now();
    auto previous = start;
    Clock::duration stalled{};
    long stalls = 0;
    while (previous - start < std::chrono::seconds(2)) {
        sys::Sleep(0);
        const auto now = Clock::now();
        if (now - previous > stall) {
            ++stalls;
            stalled += now - previous;
        }
        previous = now;
    }
    const double spanS = std::chrono::duration<double>(previous - start).count();
    floor.stallsPerS = static_cast<double>(stalls) / spanS;
    floor.stalledShare = std::chrono::duration<double>(stalled).count() / spanS;
}

// The worker's pass with nothing else: a reading, a comparison, a Sleep(0); and, on a change, the
// stamp the port's write would take. A boundary every millisecond gives thousands of edges in the
// time the worker sees a few seconds begin. Every boundary counts, also those a stall passed over
// between two readings, each late by the time from its own start to the stamp: a second that
// begins in a stall is as late as that.
void EdgeFloor(std::vector<double>& offsetsUs, std::vector<double>& legsUs) {
    offsetsUs.reserve(offsetsUs.size() + EdgeSpanNs / NsPerMs + 1000);
    legsUs.reserve(legsUs.size() + EdgeSpanNs / NsPerMs + 1000);
    const std::int64_t end = RealtimeNs() + EdgeSpanNs;
    std::uint16_t last = sys::LocalTime().Millisecond;
    for (;;) {
        const std::uint16_t millisecond = sys::LocalTime().Millisecond;
        if (millisecond != last) {
            const std::int64_t stamp = RealtimeNs();
            legsUs.push_back(static_cast<double>(stamp - LastRealtimeReadingNs()) / 1000.0);
            // The start of the millisecond the reading fell in, which the stamp may have left behind.
            const std::int64_t stampMs = stamp / NsPerMs;
            const std::int64_t seenMs = stampMs - (stampMs % 1000 - millisecond + 1000) % 1000;
            const int passed = (millisecond - last + 1000) % 1000;
            for (int i = 0; i < passed; ++i)
                offsetsUs.push_back(static_cast<double>(stamp - (seenMs - i) * NsPerMs) / 1000.0);
            last = millisecond;
            if (stamp >= end)
                break;
        }
        sys::Sleep(0);
    }
}

std::int64_t MonotonicNs(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * NsPerSecond + t.tv_nsec;
}

timespec MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Deadlines 1 to 2 ms ahead, spread over the millisecond: the overshoot does not depend on the
// length of the sleep, and short sleeps give many samples.
void SleepOvershoot(std::vector<double>& overshootsUs) {
    const std::int64_t end = MonotonicNs(MonotonicNow()) + SleepSpanNs;
    for (std::int64_t i = 0;; ++i) {
        const std::int64_t deadline = MonotonicNs(MonotonicNow()) + NsPerMs + (i * 137000) % NsPerMs;
        if (deadline >= end)
            break;
        sys::SleepUntil(
            {static_cast<time_t>(deadline / NsPerSecond), static_cast<long>(deadline % NsPerSecond)});
        overshootsUs.push_back(static_cast<double>(MonotonicNs(MonotonicNow()) - deadline) / 1000.0);
    }
}

void TakeParts(Floor& floor) {
    SetReader(Reader::Other);
    Take([&] { EdgeFloor(floor.edge.samplesUs, floor.readingToStamp.samplesUs); },
         {&floor.edge, &floor.readingToStamp});
    Take([&] { WakeUpRoundTrips(floor.report.samplesUs, floor.back.samplesUs); },
         {&floor.report, &floor.back});
    Take([&] { SleepOvershoot(floor.sleepOvershoot.samplesUs); }, {&floor.sleepOvershoot});
}

} // namespace

Floor MeasureFloor() {
    volatile unsigned sink = 0; // keeps the readings from being optimised away
    Floor floor{};
    SetReader(Reader::Other); // the probe passes the reading straight on
    floor.readingNs = BestNsPerCall(1000000, [&] { sink = sink + sys::LocalTime().Millisecond; });
    SetReader(Reader::Worker);
    floor.probedReadingNs = BestNsPerCall(1000000, [&] { sink = sink + sys::LocalTime().Millisecond; });
    ResetWorkerReadings();
    SetReader(Reader::Other);
    floor.yieldNs = BestNsPerCall(50000, [] { sys::Sleep(0); });
    MeasureStalls(floor);
    TakeParts(floor);
    return floor;
}

void MeasureFloorAgain(Floor& floor) {
    TakeParts(floor);
}

} // namespace bench
