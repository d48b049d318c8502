#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Matches a run's ticks with the sounds recorded while it ran, and prints what was heard. For each
// tick, the tone's first sample is looked for from a quarter of a second before the true second to
// half a second after it, so that a tone placed early is heard as early; each tone is one tick's,
// and a sound shorter than half the shortest tone is none. One line per tick and one for the route:
//   # tick 18:03:07: heard 8.4 ms from the second, 8.3 ms from the edge
//   heard pipewire: 0 of 12 ticks, from the second min 1.4 median 8.0 max 14.8 ms
//   # goal: every tick within 1 ms of the second: met
// N of M: the ticks heard within limitMs of their second.

namespace heard {

constexpr std::int64_t Second = 1000000000;
// How far before its second a tick's tone is looked for.
constexpr std::int64_t LookBefore = Second / 4;
// How far after it, and so how long after a tick its tone may still be on its way.
constexpr std::int64_t LookAfter = Second / 2;
// A sound shorter than half the program's shortest tone (60 ms) is no tone: a click, a scrap.
constexpr std::int64_t ShortestTone = Second / 1000 * 30;

struct Sound {
    std::int64_t start; // ns of the wall clock
    std::int64_t end;
};

// The first rising edge of each second among rising edges in time order (at a new minute a second
// edge follows the minute's tone at once, in the same second), from `from` on.
std::vector<std::int64_t> FirstEdgeOfEachSecond(const std::vector<std::int64_t>& risingEdges,
                                                std::int64_t from);

// Prints the lines above for the first `ticks` edges (fewer that came count as not heard); gives
// how many ticks were heard at all, within the window or not.
std::size_t Report(const std::string& route, double limitMs, std::size_t ticks,
                   std::vector<std::int64_t> edges, const std::vector<Sound>& sounds);

} // namespace heard
