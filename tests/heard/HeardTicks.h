#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Matches a run's ticks with the tones recorded while it ran, and prints what was heard. For each
// tick, the tone's first sample is looked for from a quarter of a second before the true second to
// half a second after it, so that a tone placed early is heard as early; each tone is one tick's,
// and a sound shorter than half the shortest tone is none. One line per tick and one for the route:
//   # tick 18:03:07: heard 8.4 ms from the second, 8.3 ms from the edge
//   heard pipewire: 0 of 12 ticks, from the second min 1.4 median 8.0 max 14.8 ms
//   # goal: every tick within 1 ms of the second: met
// N of M: the ticks heard within limitMs of their second. A run with an event (a stream moved, the
// clock stepped) is judged by the ticks from the third after it, the two before them said, and
// counts the tones that no tick took:
//   heard pulseaudio-moved: 6 of 6 ticks from the third after the event, from the second min
//   -0.1 median 0.0 max 0.1 ms; the two before them 0.0, 180.3 ms; 0 tones for no tick
// and one whose event ended it (the window closed) by the ticks before it, and what sounded after:
//   heard dmix-closed: 3 of 3 ticks before the event, from the second min 0.0 median 0.0 max
//   0.0 ms; 0 tones for no tick after it, which ended 902 ms past a second

namespace heard {

constexpr std::int64_t Second = 1000000000;
// How far before its second a tick's tone is looked for.
constexpr std::int64_t LookBefore = Second / 4;
// How far after it, and so how long after a tick its tone may still be on its way.
constexpr std::int64_t LookAfter = Second / 2;
// A sound shorter than half the program's shortest tone (60 ms) is no tone: a click, a scrap.
constexpr std::int64_t ShortestTone = Second / 1000 * 30;
// The ticks after an event that may go wrong while the sound finds its way again.
constexpr std::size_t SettlingTicks = 2;
// How long after an event a tone may be the rest of one that was sounding as it ran.
constexpr std::int64_t CutTone = Second / 2;

struct Sound {
    std::int64_t start; // ns of the wall clock
    std::int64_t end;
};

// What a run went through between its ticks, on the wall clock as it read after it.
struct Event {
    std::size_t after = 0; // the ticks before it
    bool ending = false;   // it ended the run (after the last tick): nothing may sound after it
    std::int64_t start = 0;
    std::int64_t end = 0;
};

struct Run {
    std::string route;
    double limitMs = 0;
    // A plain run's ticks: the first edges the line judges, one that did not come not heard.
    std::size_t ticks = 0;
    std::optional<Event> event;
    // Whether tones that no tick took are looked for, said and counted.
    bool strays = false;
};

struct Heard {
    std::size_t heard = 0;      // of the ticks judged
    std::size_t judged = 0;     // the ticks that came and were judged
    std::size_t strays = 0;     // tones for no tick, beyond the rest of one the event cut
    std::size_t ticksAfter = 0; // ticks after an event that ended the run
};

std::string Ms(double value); // "12.3"

// The first rising edge of each second among rising edges in time order (at a new minute a second
// edge follows the minute's tone at once, in the same second), from `from` on.
std::vector<std::int64_t> FirstEdgeOfEachSecond(const std::vector<std::int64_t>& risingEdges,
                                                std::int64_t from);

// The starts of the tones among the sounds, in order: a click or a scrap a server lets out between
// ticks is no tick.
std::vector<std::int64_t> Tones(const std::vector<Sound>& sounds);

// "# the recording: 14 sounds, 12 of them tones (30 ms or longer)", and each device's tones where
// there are several ("hw:Exact,1 8, hw:Exact1,1 4").
void SayRecording(std::size_t sounds, std::size_t tones, const std::string& perDevice);

// Prints the lines above for the run's edges (after an event that ended it, all of them; else the
// first run.ticks) and the tones in order.
Heard Report(const Run& run, std::vector<std::int64_t> edges, const std::vector<std::int64_t>& tones);

} // namespace heard
