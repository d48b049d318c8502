#include "Records.h"

namespace bench {

Stamps portWrites;
Stamps writeReadings;
Stamps reports;
Stamps pollEdges;
Stamps shownTexts;
Stamps toneStarts;
Stamps firstSamples;

void ReserveFor(unsigned seconds) {
    // A minute adds a second pulse; a stop in the last second may add one more tick.
    const std::size_t ticks = seconds + seconds / 60 + 4;
    portWrites.Reserve(2 * ticks);
    writeReadings.Reserve(2 * ticks);
    reports.Reserve(ticks);
    pollEdges.Reserve(ticks);
    shownTexts.Reserve(ticks + 1); // and the click's "Running"
    toneStarts.Reserve(2 * ticks);
    firstSamples.Reserve(2 * ticks);
}

} // namespace bench
