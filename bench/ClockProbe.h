#pragma once

#include "LocalTime.h"

#include <cstdint>

// The benchmark is linked with sys::LocalTime wrapped (ld --wrap): every reading the program makes
// passes through here on its way to the real clock, which tells how often the worker's loop goes
// round and when ShowLatency reads the time, without touching either. With clock_gettime's wrapper
// (below), the probes add a nanosecond or two to each pass (the floor figures show it) and one
// CLOCK_REALTIME reading, some 30 ns, to each report: small against what they measure.
// TStatusBar::SetPanelText is wrapped the same way, to stamp when the report's text has been set.
namespace bench {

// Who reads the clock on the calling thread. The worker's thread is made by the class library and
// cannot be named, so every thread starts as Worker.
enum class Reader { Worker, Window, Other };
void SetReader(Reader reader);

// The worker's clock readings so far: its first, then one per pass of its loop.
std::uint64_t WorkerReadings();
// When the first of them came, by CLOCK_REALTIME in nanoseconds; 0 before it.
std::int64_t FirstWorkerReadingNs();
void ResetWorkerReadings();

// The real sys::LocalTime, bypassing the probe.
TimeOfDay UnprobedLocalTime();

// clock_gettime is wrapped too, so that a stamp can say how long after the reading that showed a
// change it came: what the calling thread's reading of CLOCK_REALTIME before its last one returned, in
// nanoseconds since the epoch (0 before it had two). Called right after taking the stamp, which was
// the last reading, so that the stamp comes first. Costs two stores a reading.
std::int64_t RealtimeReadingBeforeLastNs();

} // namespace bench
