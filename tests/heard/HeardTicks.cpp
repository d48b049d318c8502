#include "HeardTicks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace heard {

namespace {

std::string Ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

std::vector<std::int64_t> FirstEdgeOfEachSecond(const std::vector<std::int64_t>& risingEdges,
                                                std::int64_t from) {
    std::vector<std::int64_t> edges;
    for (const std::int64_t ns : risingEdges)
        if (ns >= from && (edges.empty() || ns / Second != edges.back() / Second))
            edges.push_back(ns);
    return edges;
}

std::size_t Report(const std::string& route, double limitMs, std::size_t ticks,
                   std::vector<std::int64_t> edges, const std::vector<Sound>& sounds) {
    edges.resize(std::min(edges.size(), ticks));
    // The tones among the sounds: a click or a scrap a server lets out between ticks is no tick.
    std::vector<std::int64_t> onsets;
    for (const Sound& sound : sounds)
        if (sound.end - sound.start >= ShortestTone)
            onsets.push_back(sound.start);
    std::printf("# the recording: %zu sounds, %zu of them tones (%lld ms or longer)\n", sounds.size(),
                onsets.size(), static_cast<long long>(ShortestTone / 1000000));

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
        if (std::abs(ms) <= limitMs)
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
    std::printf("# goal: every tick within %g ms of the second: %s\n", limitMs,
                within == ticks ? "met" : "missed");
    return heard;
}

} // namespace heard
