#include "ClockProbe.h"

#include "EdgePath.h"
#include "Forms.h"
#include "Records.h"

#include <atomic>

// The linker's names for sys::LocalTime itself and for the wrapper the program's calls now reach;
// the same for TStatusBar::SetPanelText and clock_gettime.
extern "C" TimeOfDay __real__ZN3sys9LocalTimeEv();
extern "C" TimeOfDay __wrap__ZN3sys9LocalTimeEv();
// A member function takes its object as the first argument.
extern "C" void __real__ZN10TStatusBar12SetPanelTextEiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    TStatusBar*, int, const std::string&);
extern "C" void __wrap__ZN10TStatusBar12SetPanelTextEiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    TStatusBar*, int, const std::string&);

extern "C" int __real_clock_gettime(clockid_t clock, timespec* time);
extern "C" int __wrap_clock_gettime(clockid_t clock, timespec* time);

namespace {

thread_local std::int64_t lastRealtimeReadingNs = 0;
thread_local std::int64_t realtimeReadingBeforeLastNs = 0;
thread_local bench::Reader reader = bench::Reader::Worker;

// One writer (the worker), read once it has ended: a plain load and store rather than a locked
// increment keeps the probe's cost on each pass at a nanosecond or two.
std::atomic<std::uint64_t> workerReadings{0};
std::atomic<std::int64_t> firstWorkerReadingNs{0};

} // namespace

extern "C" EDGE_PATH int __wrap_clock_gettime(clockid_t clock, timespec* time) {
    const int result = __real_clock_gettime(clock, time);
    if (result == 0 && clock == CLOCK_REALTIME) {
        realtimeReadingBeforeLastNs = lastRealtimeReadingNs;
        lastRealtimeReadingNs = static_cast<std::int64_t>(time->tv_sec) * 1000000000 + time->tv_nsec;
    }
    return result;
}

extern "C" EDGE_PATH TimeOfDay __wrap__ZN3sys9LocalTimeEv() {
    switch (reader) {
    case bench::Reader::Worker: {
        const std::uint64_t readings = workerReadings.load(std::memory_order_relaxed);
        if (readings == 0)
            firstWorkerReadingNs.store(bench::RealtimeNs(), std::memory_order_relaxed);
        workerReadings.store(readings + 1, std::memory_order_relaxed);
        break;
    }
    case bench::Reader::Window:
        bench::reports.Add(bench::RealtimeNs(), 0);
        break;
    case bench::Reader::Other:
        break;
    }
    return __real__ZN3sys9LocalTimeEv();
}

extern "C" void __wrap__ZN10TStatusBar12SetPanelTextEiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    TStatusBar* bar, int index, const std::string& text) {
    __real__ZN10TStatusBar12SetPanelTextEiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(bar, index,
                                                                                                 text);
    bench::shownTexts.Add(bench::RealtimeNs(), index);
}

namespace bench {

void SetReader(Reader r) {
    reader = r;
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

TimeOfDay UnprobedLocalTime() {
    return __real__ZN3sys9LocalTimeEv();
}

std::int64_t RealtimeReadingBeforeLastNs() {
    return realtimeReadingBeforeLastNs;
}

} // namespace bench
