#pragma once

namespace bench {

constexpr double StallUs = 5;

// What the worker's loop cannot beat on this machine.
struct Floor {
    // Nanoseconds per call, the best of several tight loops so that a disturbance does not count.
    double readingNs;       // sys::LocalTime: the clock reading a pass starts with
    double probedReadingNs; // the same through the benchmark's probe, as the worker calls it
    double yieldNs;         // sys::Sleep(0): the yield a pass ends with
    // A loop of readings and yields like the worker's, left running for a while: how often, and
    // for what share of the time, it was held up for longer than StallUs (by interrupts, other
    // threads, the hypervisor). A second that begins inside such a gap is seen late, whatever the
    // worker's code does, so this share of the edges cannot be within StallUs.
    double stallsPerS;
    double stalledShare;
};

// Call on the main thread before any worker runs; the calling thread's readings count as Other
// afterwards.
Floor MeasureFloor();

} // namespace bench
