#pragma once

#include "Figures.h"

#include <string>

namespace bench {

// Draws our figures beside their floors into a PNG with gnuplot: one panel each for the edge
// offset, the edge offset of the loaded phase where there is one, the report delay and the pulse
// width beyond the report, as histograms on a logarithmic axis, since they lie orders of magnitude
// apart. False, with the reason on standard error, when no plot was made.
bool PlotEdges(const Figures& figures, const Figures* loaded, const std::string& pngPath);

} // namespace bench
