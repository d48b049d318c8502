#pragma once

#include "Figures.h"

#include <string>

namespace bench {

// Draws a histogram of the edge offsets of both workers into a PNG with gnuplot, on a logarithmic
// axis, as the two lie orders of magnitude apart. False, with the reason on standard error, when no
// plot was made.
bool PlotEdges(const Figures& figures, const std::string& pngPath);

} // namespace bench
