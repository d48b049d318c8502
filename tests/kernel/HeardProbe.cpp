// Hears the whole program's ticks, inside a guest: records the far side of the loopback card that
// ALSA's "default" plays into (directly, or through a sound server), and reads the port writes the
// program's recording port logs, each with the wall clock:
//   1734253425.001234567 1 4242
// For each tick, the tone's first sample is looked for from a quarter of a second before the true
// second to half a second after it, so that a tone placed early is heard as early; each tone is
// one tick's, and a sound shorter than half the shortest tone is none.
//
//   heard_probe ROUTE TICKS PORT_LOG DEVICE NEAR_SIDE
//       Records DEVICE as the near side plays, as its hw_params file (NEAR_SIDE) tells, and prints
//       "listening" once it records. Once TICKS ticks have come and gone, prints one line per tick
//       and one for the route:
//       # tick 18:03:07: heard 8.4 ms from the second, 8.3 ms from the edge
//       heard pipewire: 0 of 12 ticks, from the second min 1.4 median 8.0 max 14.8 ms
//       # goal: every tick within 1 ms of the second: met
//       N of M: the ticks heard within the route's goal, 1 ms for dmix and 2 ms for a sound server.
//       Exits with 0 when every one of at least 10 ticks was heard, each by a tone of its own,
//       1 when not, 2 on an error. How near the second is a figure to read, not a verdict: a busy
//       host stalls the guest, and with it the sound server's graph.

#include "HeardTicks.h"
#include "LoopbackCapture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using heard::LookAfter;
using heard::LookBefore;
using heard::Second;
constexpr int EnoughTicks = 10;
// How long after a window's end its samples may still be on their way to the recording.
constexpr std::int64_t Settle = Second / 5;
constexpr auto NoTickFor = std::chrono::seconds(10);

std::int64_t WallClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * Second + now.tv_nsec;
}

// How far from its second a route must sound each tick.
double LimitMs(const std::string& route) {
    return route == "dmix" ? 1.0 : 2.0;
}

// The first rising edge of each second in the port log, in nanoseconds of the wall clock, from
// `from` on.
std::vector<std::int64_t> Edges(const char* log, std::int64_t from) {
    std::vector<std::int64_t> rising;
    std::ifstream file(log);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::int64_t seconds = 0;
        char dot = 0;
        std::string fraction;
        int value = 0;
        if (!(fields >> seconds >> dot >> fraction >> value) || dot != '.' || fraction.size() != 9 ||
            (value & 1) == 0)
            continue;
        rising.push_back(seconds * Second + std::atoll(fraction.c_str()));
    }
    return heard::FirstEdgeOfEachSecond(rising, from);
}

// How the near side plays, from its hw_params file: "access: MMAP_NONINTERLEAVED", "format:
// S32_LE", "channels: 2", "rate: 48000 (48000/1)".
LoopbackCapture::Layout NearSide(const char* path) {
    LoopbackCapture::Layout layout;
    std::ifstream file(path);
    std::string name, value;
    while (file >> name >> value) {
        if (name == "access:")
            layout.interleaved = value.find("NONINTERLEAVED") == std::string::npos;
        else if (name == "format:")
            layout.format = snd_pcm_format_value(value.c_str());
        else if (name == "channels:")
            layout.channels = static_cast<unsigned>(std::atoi(value.c_str()));
        else if (name == "rate:")
            layout.rate = static_cast<unsigned>(std::atoi(value.c_str()));
        file.ignore(256, '\n');
    }
    return layout;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: heard_probe ROUTE TICKS PORT_LOG DEVICE NEAR_SIDE\n");
        return 2;
    }
    const std::string route = argv[1];
    const auto ticks = static_cast<std::size_t>(std::atoi(argv[2]));
    const char* log = argv[3];

    LoopbackCapture capture(argv[4], SND_PCM_TSTAMP_TYPE_GETTIMEOFDAY, NearSide(argv[5]));
    if (!capture.Error().empty()) {
        std::fprintf(stderr, "heard_probe: %s\n", capture.Error().c_str());
        return 2;
    }
    // Only seconds whose whole window the recording covers.
    const std::int64_t firstSecond = (WallClockNs() + LookBefore) / Second * Second + Second;
    std::printf("listening\n");
    std::fflush(stdout);

    std::vector<std::int64_t> edges;
    auto lastChange = std::chrono::steady_clock::now();
    for (;;) {
        const std::vector<std::int64_t> seen = Edges(log, firstSecond);
        if (seen.size() != edges.size())
            lastChange = std::chrono::steady_clock::now();
        edges = seen;
        if (edges.size() >= ticks && WallClockNs() > edges[ticks - 1] / Second * Second + LookAfter + Settle)
            break;
        if (std::chrono::steady_clock::now() - lastChange > NoTickFor) {
            std::fprintf(stderr, "heard_probe: no tick for %lld s, after %zu of %zu\n",
                         static_cast<long long>(NoTickFor.count()), edges.size(), ticks);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::vector<std::int64_t> sounds = capture.Stop();
    if (!capture.Error().empty()) {
        std::fprintf(stderr, "heard_probe: %s\n", capture.Error().c_str());
        return 2;
    }
    if (capture.Overruns() > 0)
        std::printf("# the recording fell behind %d times and started again\n", capture.Overruns());
    if (capture.Outliers() > 0)
        std::printf("# the recording: %d of its statuses put it 20 ms or more before the others; not used\n",
                    capture.Outliers());
    std::vector<heard::Sound> recorded;
    for (std::size_t i = 0; i < sounds.size(); ++i)
        recorded.push_back({sounds[i], capture.Ends()[i]});
    const std::size_t heardTicks = heard::Report(route, LimitMs(route), ticks, edges, recorded);
    return heardTicks == ticks && ticks >= EnoughTicks ? 0 : 1;
}
