#include "Tail.h"

#include <algorithm>
#include <cmath>

namespace bench {

namespace {

// The chance that at least `rank` of n draws fall at or under a distribution's quantile `level`:
// the chance that the rank-th smallest of them does.
double RankAtOrUnder(std::size_t rank, std::size_t n, double level) {
    const double logLevel = std::log(level);
    const double logRest = std::log1p(-level);
    double chance = 0;
    for (std::size_t k = rank; k <= n; ++k) {
        const double kd = static_cast<double>(k);
        const double nd = static_cast<double>(n);
        chance += std::exp(std::lgamma(nd + 1) - std::lgamma(kd + 1) - std::lgamma(nd - kd + 1) +
                           kd * logLevel + (nd - kd) * logRest);
    }
    return chance;
}

// The floor's quantile under which the rank-th smallest of n draws from it stays with the given
// chance; by bisection, the chance growing with the level.
double LevelFor(std::size_t rank, std::size_t n, double chance) {
    double low = 0;
    double high = 1;
    for (int i = 0; i < 60; ++i) {
        const double middle = (low + high) / 2;
        (RankAtOrUnder(rank, n, middle) < chance ? low : high) = middle;
    }
    return high;
}

} // namespace

TailFloor P99AsOf(std::size_t n, const std::vector<double>& floorUs) {
    TailFloor tail;
    if (n == 0 || floorUs.empty())
        return tail;
    const auto rank =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n))));
    tail.boundLevel = LevelFor(rank, n, 0.95);
    tail.medianUs = Quantile(floorUs, LevelFor(rank, n, 0.5));
    tail.boundUs = Quantile(floorUs, tail.boundLevel);
    return tail;
}

} // namespace bench
