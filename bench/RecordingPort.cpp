#include "ClockProbe.h"
#include "EdgePath.h"
#include "PortAccess.h"
#include "Records.h"

// The parallel port, as the benchmark sees it: each write is stamped at the moment it is made.

namespace {

EDGE_PATH void PORT_CALL RecordOut32(short, short value) {
    bench::portWrites.Add(bench::RealtimeNs(), value);
    bench::writeReadings.Add(bench::RealtimeReadingBeforeLastNs(), value);
}

short PORT_CALL ReadNothing(short) {
    return 0;
}

} // namespace

PortAccess Acquire(const StopRequest&) {
    return PortAccess(&RecordOut32, &ReadNothing);
}
