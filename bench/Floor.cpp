#include "Floor.h"

#include "ClockProbe.h"
#include "LocalTime.h"
#include "Sleep.h"

#include <algorithm>
#include <chrono>

namespace bench {

namespace {

constexpr int Tries = 5;

template <class Call> double BestNsPerCall(int calls, Call call) {
    double best = 1e18;
    for (int t = 0; t < Tries; ++t) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            call();
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / calls);
    }
    return best;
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

} // namespace

Floor MeasureFloor() {
    volatile unsigned sink = 0; // keeps the readings from being optimised away
    Floor floor{};
    floor.readingNs = BestNsPerCall(1000000, [&] { sink = sink + UnprobedLocalTime().Millisecond; });
    SetReader(Reader::Worker);
    floor.probedReadingNs = BestNsPerCall(1000000, [&] { sink = sink + sys::LocalTime().Millisecond; });
    ResetWorkerReadings();
    SetReader(Reader::Other);
    floor.yieldNs = BestNsPerCall(50000, [] { sys::Sleep(0); });
    MeasureStalls(floor);
    return floor;
}

} // namespace bench
