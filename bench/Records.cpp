#include "Records.h"

namespace bench {

Stamps portWrites;
Stamps writeReadings;
Stamps reports;
Stamps pollEdges;
Stamps toneStarts;
Stamps firstSamples;

void ReserveFor(unsigned seconds) {
    // A minute adds a second pulse; a stop in the last second may add one more tick.
    const std::size_t ticks = seconds + seconds / 60 + 4;
    portWrites.Reserve(2 * ticks);
    writeReadings.Reserve(2 * ticks);
    reports.Reserve(4 * ticks); // the window may read the clock again after its report
    pollEdges.Reserve(ticks);
    toneStarts.Reserve(ticks);
    firstSamples.Reserve(2 * ticks);
}

} // namespace bench
