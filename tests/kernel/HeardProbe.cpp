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

constexpr std::int64_t Second = 1000000000;
constexpr std::int64_t LookBefore = Second / 4;
constexpr std::int64_t LookAfter = Second / 2;
constexpr int EnoughTicks = 10;
// The program's shortest tone lasts 60 ms.
constexpr std::int64_t ShortestTone = Second / 1000 * 30;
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

// The first rising edge of each second in the port log (at a new minute a second edge follows
// the minute's tone at once, in the same second), in nanoseconds of the wall clock, from `from` on.
std::vector<std::int64_t> Edges(const char* log, std::int64_t from) {
    std::vector<std::int64_t> edges;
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
        const std::int64_t ns = seconds * Second + std::atoll(fraction.c_str());
        if (ns >= from && (edges.empty() || ns / Second != edges.back() / Second))
            edges.push_back(ns);
    }
    return edges;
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

std::string Ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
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
    edges.resize(std::min(edges.size(), ticks));
    const std::vector<std::int64_t> sounds = capture.Stop();
    if (!capture.Error().empty()) {
        std::fprintf(stderr, "heard_probe: %s\n", capture.Error().c_str());
        return 2;
    }
    // The tones among the sounds: a click or a scrap a server lets out between ticks is no tick.
    std::vector<std::int64_t> onsets;
    for (std::size_t i = 0; i < sounds.size(); ++i)
        if (capture.Ends()[i] - sounds[i] >= ShortestTone)
            onsets.push_back(sounds[i]);

    std::printf("# the recording: %zu sounds, %zu of them tones (%lld ms or longer)\n", sounds.size(),
                onsets.size(), static_cast<long long>(ShortestTone / 1000000));
    if (capture.Overruns() > 0)
        std::printf("# the recording fell behind %d times and started again\n", capture.Overruns());
    if (capture.Outliers() > 0)
        std::printf("# the recording: %d of its statuses put it 20 ms or more before the others; not used\n",
                    capture.Outliers());
    std::vector<double> fromSecond;
    std::size_t heard = 0;
    std::size_t within = 0;
    std::int64_t used = 0;
    for (const std::int64_t edge : edges) {
        const std::int64_t second = edge / Second * Second;
        const time_t seconds = static_cast<time_t>(second / Second);
        tm utc{};
        gmtime_r(&seconds, &utc);
        char name[16];
        std::strftime(name, sizeof name, "%H:%M:%S", &utc);
        // Each tone once: a tick that came late must not take its predecessor's tone as its own.
        const auto onset = std::find_if(onsets.begin(), onsets.end(),
                                        [&](std::int64_t t) { return t >= second - LookBefore && t > used; });
        if (onset == onsets.end() || *onset >= second + LookAfter) {
            std::string next = "none";
            if (onset != onsets.end())
                next = Ms(static_cast<double>(*onset - second) / 1e6) + " ms";
            else if (!onsets.empty())
                next += ", the last " + Ms(static_cast<double>(onsets.back() - second) / 1e6) + " ms";
            std::printf("# tick %s: not heard (the edge %s ms after the second; the next sound: %s)\n", name,
                        Ms(static_cast<double>(edge - second) / 1e6).c_str(), next.c_str());
            continue;
        }
        used = *onset;
        ++heard;
        const double ms = static_cast<double>(*onset - second) / 1e6;
        fromSecond.push_back(ms);
        if (std::abs(ms) <= LimitMs(route))
            ++within;
        std::printf("# tick %s: heard %s ms from the second, %s ms from the edge\n", name, Ms(ms).c_str(),
                    Ms(static_cast<double>(*onset - edge) / 1e6).c_str());
    }

    std::printf("heard %s: %zu of %zu ticks, from the second", route.c_str(), within, ticks);
    if (fromSecond.empty()) {
        std::printf(" min - median - max - ms\n");
    } else {
        std::sort(fromSecond.begin(), fromSecond.end());
        std::printf(" min %s median %s max %s ms\n", Ms(fromSecond.front()).c_str(),
                    Ms(fromSecond[fromSecond.size() / 2]).c_str(), Ms(fromSecond.back()).c_str());
    }
    std::printf("# goal: every tick within %g ms of the second: %s\n", LimitMs(route),
                within == ticks ? "met" : "missed");
    return heard == ticks && ticks >= EnoughTicks ? 0 : 1;
}
