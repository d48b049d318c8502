#pragma once

#include "Driver.h"
#include "Floor.h"
#include "MachineLoad.h"

#include <cstddef>
#include <vector>

namespace bench {

struct Summary {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    std::size_t count = 0;
};

// Nearest-rank percentiles.
Summary Summarize(std::vector<double> values);

struct Figures {
    unsigned seconds = 0;
    // Of each second's first 1-write only: the tick of second 0 that follows a minute tick comes
    // one report and 120 ms after the second began and measures the minute tone, not the edge.
    std::vector<double> edgeOffsetsUs;
    std::size_t followingTicks = 0; // 1-writes left out of the edge offsets for that reason
    Summary edgeUs;
    Summary widthErrorMs;
    Summary reportUs;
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
