#pragma once

// What happens in a replayed world, step by step, where ORVANTIC_SIMULATION_TRACE is set.
bool Tracing();
void Trace(long long nowNs, const char* format, ...) __attribute__((format(printf, 2, 3)));
