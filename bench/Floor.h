#pragma once

namespace bench {

// What one pass of the worker's loop cannot beat on this machine, in nanoseconds per call.
struct Floor {
    double readingNs;       // sys::LocalTime: the clock reading a pass starts with
    double probedReadingNs; // the same through the benchmark's probe, as the worker calls it
    double yieldNs;         // sys::Sleep(0): the yield a pass ends with
};

// Times each call in a tight loop on the calling thread, best of several tries so that a
// disturbance does not count. Call before any worker runs; the calling thread's readings count as
// Other afterwards.
Floor MeasureFloor();

} // namespace bench
