#pragma once

#include <cstdint>

// The benchmark is linked with clock_gettime wrapped (ld --wrap; a C function, so the wrapper does
// not depend on any C++ ABI): every reading the program's own code makes passes through here,
// which tells how often the worker's loop goes round, when ShowLatency reads the time and when the
// worker is back from its report, without touching either. The probe adds a nanosecond or two to
// each pass (the floor figures show it). The benchmark's own stamps bypass it (Records.h).
namespace bench {

// Who reads the clock on the calling thread: the worker (marked by the recording port it acquires),
// the window's main thread, or any other, which the probe leaves alone.
enum class Reader { Worker, Window, Other };
void SetReader(Reader reader);

// Called by the recording port on a 1-write: the worker's next reading of CLOCK_MONOTONIC or
// CLOCK_REALTIME, the first after its report has run (it reads no clock while it waits), starts
// its tones, which the tone service times by the clock. Stamped into toneStarts.
void ExpectTonesAfterReport();

// The worker's CLOCK_REALTIME readings so far: its first, then one per pass of its loop.
std::uint64_t WorkerReadings();
// When the first of them came, by CLOCK_REALTIME in nanoseconds; 0 before it.
std::int64_t FirstWorkerReadingNs();
void ResetWorkerReadings();

// What the calling thread's last reading of CLOCK_REALTIME through the probe returned, in
// nanoseconds since the epoch (0 before it had one), so that a stamp, which bypasses the probe, can
// say how long after the reading that showed a change it came. Costs a store a reading.
std::int64_t LastRealtimeReadingNs();

} // namespace bench
