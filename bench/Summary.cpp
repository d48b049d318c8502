#include "Summary.h"

#include <algorithm>
#include <cmath>

namespace bench {

namespace {

double Rank(const std::vector<double>& sorted, double level) {
    const auto r = static_cast<std::size_t>(std::ceil(level * static_cast<double>(sorted.size())));
    return sorted[std::min(std::max<std::size_t>(r, 1), sorted.size()) - 1];
}

} // namespace

Summary Summarize(std::vector<double> values) {
    Summary s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.p50 = Rank(values, 0.50);
    s.p99 = Rank(values, 0.99);
    s.max = values.back();
    return s;
}

double Quantile(std::vector<double> values, double level) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return Rank(values, level);
}

} // namespace bench
