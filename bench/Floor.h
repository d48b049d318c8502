#pragma once

#include "MachineLoad.h"
#include "Summary.h"

#include <memory>
#include <vector>

namespace bench {

constexpr double StallUs = 5;

// A distribution of one floor, its samples kept for the plot, and how busy the rest of the machine
// was while it was taken.
struct FloorPart {
    std::vector<double> samplesUs;
    Summary us;
    CpuTimes spent; // summed over the times the part was taken
    MachineLoad load;
};

// What the worker cannot beat on this machine, measured in the same run, by bare code doing what
// the program does without the program around it. The distributions are taken half before the run
// and half after it, so that they meet more of what the machine did meanwhile than one moment's.
struct Floor {
    // Nanoseconds per call, the best of several tight loops so that a disturbance does not count.
    double readingNs;       // sys::LocalTime: the clock reading a pass starts with
    double probedReadingNs; // the same through the benchmark's probe, as the worker calls it
    double yieldNs;         // sys::Sleep(0): the zero-length sleep a pass ends with
    // A loop of readings and Sleep(0) like the worker's, left running for a while: how often, and
    // for what share of the time, it was held up for longer than StallUs (by interrupts, other
    // threads, the hypervisor). A second that begins inside such a gap is seen late, whatever the
    // worker's code does, so this share of the edges cannot be within StallUs.
    double stallsPerS;
    double stalledShare;
    // The worker's loop bare (a reading, a Sleep(0)), against every millisecond boundary of the clock
    // for a while: how long after each boundary a write stamped on seeing it comes.
    FloorPart edge;
    // Of the same loop, from the reading that saw a boundary to the stamp: one per change seen.
    FloorPart readingToStamp;
    // A bare wake-up of the main thread and back, with the primitives a report uses (an eventfd
    // the main thread polls, a condition variable back), from a thread that reads and yields as the
    // worker does. report: from the waker's stamp to the main thread's first reading, the span
    // the report delay measures; back: from the main thread's notice to the waker running again.
    FloorPart report;
    FloorPart back;
    // The same round trips once a second during the run, after a second's idle like a report's
    // (IdleWakeUps); their machine load is the run's.
    FloorPart idleReport;
    FloorPart idleBack;
    FloorPart idleRoundTrip;
    // A plain sleep until a deadline, as the tones used to end: how late it returns.
    FloorPart sleepOvershoot;
};

// Call before the worker runs, and again once it has ended; the calling thread's readings count as
// Other afterwards.
Floor MeasureFloor();
void MeasureFloorAgain(Floor& floor);

// While it lasts, one bare round trip a second, between the ticks, on a pair of threads of its own
// (in WakeFloor.cpp): the wake-up a report is judged against, since a main thread that has idled
// for a second wakes slower than one that idled 5 ms (the floor's).
class IdleWakeUps {
  public:
    explicit IdleWakeUps(unsigned seconds);
    ~IdleWakeUps(); // ends them

    // Stops the round trips; then the samples may be read.
    void End();
    const std::vector<double>& ReportUs() const { return reportUs_; }
    const std::vector<double>& BackUs() const { return backUs_; }
    std::vector<double> RoundTripUs() const;

  private:
    struct Pair;
    std::unique_ptr<Pair> pair_;
    std::vector<double> reportUs_;
    std::vector<double> backUs_;
};

// Round trips of the bare wake-up for a few seconds, the calling thread playing the main thread:
// the report and back legs of each, in microseconds. In WakeFloor.cpp.
void WakeUpRoundTrips(std::vector<double>& reportUs, std::vector<double>& backUs);

} // namespace bench
