#pragma once

#include "Summary.h"

#include <cstddef>
#include <vector>

namespace bench {

// A tail figure of few samples (the ticks' p99) judged against a floor of many (the bare loop's),
// like for like: the p99 of n samples is the ceil(0.99 n)-th smallest of them, for n under 100
// the slowest, which stands lower in its distribution than the p99 of thousands does. What n draws
// from the floor's own distribution would give for that figure: at the median, and the level it
// stays under in 95 % of runs, which is what the figure is judged against.
struct TailFloor {
    double medianUs = 0;
    double boundUs = 0;
    double boundLevel = 0; // the floor's quantile that boundUs is
};

TailFloor P99AsOf(std::size_t n, const std::vector<double>& floorUs);

} // namespace bench
