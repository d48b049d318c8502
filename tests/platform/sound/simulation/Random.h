#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

// The simulation's only source of chance: a seed gives the same world, the same runs and the same
// faults every time (splitmix64, whose every seed gives a full-period stream).
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // In [low, high], both included.
    std::int64_t Between(std::int64_t low, std::int64_t high) {
        if (high <= low)
            return low;
        return low + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(high - low + 1));
    }
    // In [0, 1).
    double Fraction() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    bool Chance(double probability) { return Fraction() < probability; }
    // A span that is mostly short and now and then long: log-uniform in [low, high].
    std::int64_t Spread(std::int64_t low, std::int64_t high);
    template <class T, std::size_t N> const T& Pick(const T (&items)[N]) { return items[Next() % N]; }

  private:
    std::uint64_t state_;
};

inline std::int64_t Random::Spread(std::int64_t low, std::int64_t high) {
    const double from = static_cast<double>(low < 1 ? 1 : low);
    const double value = from * std::exp(Fraction() * std::log(static_cast<double>(high) / from));
    return std::min(high, std::max(low, static_cast<std::int64_t>(value)));
}
