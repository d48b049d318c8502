#include "ClockProbe.h"
#include "EdgePath.h"
#include "PortAccess.h"
#include "Records.h"

// The parallel port, as the benchmark sees it, linked in place of the program's providers: each
// write is stamped at the moment it is made. The worker acquires it, which marks its thread for
// the clock's probe.

namespace {

EDGE_PATH void PORT_CALL RecordOut32(short, short value) {
    bench::portWrites.Add(bench::RealtimeNs(), value);
    bench::writeReadings.Add(bench::LastRealtimeReadingNs(), value);
    if (value == 1)
        bench::ExpectTonesAfterReport();
}

short PORT_CALL ReadNothing(short) {
    return 0;
}

} // namespace

PortAccess Acquire(const StopRequest&) {
    bench::SetReader(bench::Reader::Worker);
    return PortAccess(&RecordOut32, &ReadNothing);
}
