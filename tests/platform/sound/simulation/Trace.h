#pragma once

// What happens in a replayed world, step by step, where ORVANTIC_SIMULATION_TRACE is set.
bool Tracing();
// Moments are told from this one on, in seconds.
void TraceFrom(long long originNs);
void Trace(long long nowNs, const char* format, ...) __attribute__((format(printf, 2, 3)));
