#pragma once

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
// The nearest-rank quantile at `level` (0 to 1); 0 without values.
double Quantile(std::vector<double> values, double level);

} // namespace bench
