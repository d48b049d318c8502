#include "ClockProbe.h"

#include "EdgePath.h"
#include "Records.h"

#include <atomic>

extern "C" int __wrap_clock_gettime(clockid_t clock, timespec* time);

namespace {

thread_local std::int64_t lastRealtimeReadingNs = 0;
thread_local bench::Reader reader = bench::Reader::Other;
thread_local bool tonesDue = false;

// One writer (the worker), read once it has ended: a plain load and store rather than a locked
// increment keeps the probe's cost on each pass at a nanosecond or two.
std::atomic<std::uint64_t> workerReadings{0};
std::atomic<std::int64_t> firstWorkerReadingNs{0};

void CountWorkerReading(std::int64_t ns) {
    const std::uint64_t readings = workerReadings.load(std::memory_order_relaxed);
    if (readings == 0)
        firstWorkerReadingNs.store(ns, std::memory_order_relaxed);
    workerReadings.store(readings + 1, std::memory_order_relaxed);
}

} // namespace

extern "C" EDGE_PATH int __wrap_clock_gettime(clockid_t clock, timespec* time) {
    const int result = __real_clock_gettime(clock, time);
    if (result != 0)
        return result;
    if (clock == CLOCK_REALTIME) {
        const std::int64_t ns = static_cast<std::int64_t>(time->tv_sec) * 1000000000 + time->tv_nsec;
        lastRealtimeReadingNs = ns;
        if (reader == bench::Reader::Other)
            return result;
        if (reader == bench::Reader::Window) {
            bench::reports.Add(ns, 0);
            return result;
        }
        CountWorkerReading(ns);
    } else if (clock != CLOCK_MONOTONIC || reader == bench::Reader::Other) {
        return result;
    }
    if (tonesDue && reader == bench::Reader::Worker) {
        tonesDue = false;
        bench::toneStarts.Add(bench::RealtimeNs(), 0);
    }
    return result;
}

namespace bench {

void SetReader(Reader r) {
    reader = r;
}

void ExpectTonesAfterReport() {
    tonesDue = true;
}

std::uint64_t WorkerReadings() {
    return workerReadings.load(std::memory_order_relaxed);
}

std::int64_t FirstWorkerReadingNs() {
    return firstWorkerReadingNs.load(std::memory_order_relaxed);
}

void ResetWorkerReadings() {
    workerReadings.store(0, std::memory_order_relaxed);
    firstWorkerReadingNs.store(0, std::memory_order_relaxed);
}

std::int64_t LastRealtimeReadingNs() {
    return lastRealtimeReadingNs;
}

} // namespace bench
