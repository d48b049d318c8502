/*
 * Prints what happens to standard output, a line for each event, stamped in seconds since the
 * origin set last.
 */
#include "Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

bool Tracing() {
    // Read once, at the first call: changing the environment afterwards has no effect.
    static const bool tracing = std::getenv("ORVANTIC_SIMULATION_TRACE") != nullptr;
    return tracing;
}

namespace {

long long origin = 0;

} // namespace

void TraceFrom(long long originNs) {
    origin = originNs;
}

void Trace(long long nowNs, const char* format, ...) {
    if (!Tracing())
        return;
    std::printf("%12.6f ", static_cast<double>(nowNs - origin) / 1e9);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("\n");
}
