#pragma once

#include "Driver.h"
#include "Floor.h"
#include "MachineLoad.h"
#include "Summary.h"

#include <cstddef>
#include <vector>

namespace bench {

struct Figures {
    unsigned seconds = 0;
    double runS = 0;            // from the click that started the worker to its end
    bool cutShort = false;      // see RunSpan
    unsigned busyProcesses = 0; // the benchmark's own load
    // The seconds that began between the worker's first reading and the click that stopped it, and
    // how many of them had a 1-write of their own: a second the worker did not see begin before the
    // next one (held up for a second or more) has none.
    std::size_t secondsBegun = 0;
    std::size_t secondsTicked = 0;
    // Of each second's first 1-write only: the tick of second 0 that follows a minute tick comes
    // one report and 120 ms after the second began and measures the minute tone, not the edge.
    std::vector<double> edgeOffsetsUs;
    std::size_t followingTicks = 0; // 1-writes left out of the edge offsets for that reason
    Summary edgeUs;
    // The edge offset's two legs: from the second's start to the worker's reading that saw it, and
    // from that reading to the 1-write.
    Summary secondToReadingUs;
    Summary readingToWriteUs;
    Summary widthErrorMs;
    std::vector<double> reportDelaysUs;
    Summary reportUs;
    // Per second's first tick: how long before its second the write to ALSA that carried its
    // tone's first sample came (the tone service places it ahead on the device's clock); negative
    // for a tone played at its edge. Ticks whose tone was placed ahead, and the latest placement.
    std::vector<double> placedAheadUs;
    Summary placedAhead;
    std::size_t placedTicks = 0;
    double leastAheadUs = 0;
    // Per tick: pulse width minus the tones' length minus the report delay; the way back, from
    // the report's reading until the worker is back (the rest of the report on the main thread and
    // the wake-up back); the whole round trip, from the 1-write until the worker is back; and how
    // long after the tones' length the line fell.
    std::vector<double> widthBeyondReportUs;
    Summary widthBeyondReport;
    Summary wayBackUs;
    Summary roundTripUs;
    std::vector<double> toneOverrunsUs;
    Summary toneOverrunUs;
    double passesPerS = 0;        // over the whole run
    double passesPerPollingS = 0; // over the time the worker was not inside a tick
    std::vector<double> pollEdgeOffsetsUs;
    Summary pollEdgeUs;
    Floor floor{};
    MachineLoad load;
    std::size_t dropped = 0; // stamps that found no room: figures are then incomplete
};

// Reads what the run recorded; call once every worker has ended.
Figures Analyse(unsigned seconds, const RunSpan& span, const Floor& floor);

} // namespace bench
