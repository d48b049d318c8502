#include "HeardTicks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace heard {

namespace {

std::string TickName(std::int64_t second) {
    const time_t seconds = static_cast<time_t>(second / Second);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char name[16];
    std::strftime(name, sizeof name, "%H:%M:%S", &utc);
    return name;
}

std::string FromSecond(const std::vector<double>& ms) {
    if (ms.empty())
        return " min - median - max - ms";
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return " min " + Ms(sorted.front()) + " median " + Ms(sorted[sorted.size() / 2]) + " max " +
           Ms(sorted.back()) + " ms";
}

} // namespace

std::string Ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::vector<std::int64_t> FirstEdgeOfEachSecond(const std::vector<std::int64_t>& risingEdges,
                                                std::int64_t from) {
    std::vector<std::int64_t> edges;
    for (const std::int64_t ns : risingEdges)
        if (ns >= from && (edges.empty() || ns / Second != edges.back() / Second))
            edges.push_back(ns);
    return edges;
}

std::vector<std::int64_t> Tones(const std::vector<Sound>& sounds) {
    std::vector<std::int64_t> tones;
    for (const Sound& sound : sounds)
        if (sound.end - sound.start >= ShortestTone)
            tones.push_back(sound.start);
    std::sort(tones.begin(), tones.end());
    return tones;
}

void SayRecording(std::size_t sounds, std::size_t tones, const std::string& perDevice) {
    std::printf("# the recording: %zu sounds, %zu of them tones (%lld ms or longer)", sounds, tones,
                static_cast<long long>(ShortestTone / 1000000));
    if (!perDevice.empty())
        std::printf(": %s", perDevice.c_str());
    std::printf("\n");
}

Heard Report(const Run& run, std::vector<std::int64_t> edges, const std::vector<std::int64_t>& tones) {
    const bool event = run.event.has_value();
    const bool ending = event && run.event->ending;
    const std::size_t after = event ? run.event->after : 0;
    Heard result;
    if (ending)
        result.ticksAfter = edges.size() > after ? edges.size() - after : 0;
    else
        edges.resize(std::min(edges.size(), run.ticks));

    // Each tick's tone, or none: the first tone from a quarter of a second before its second on.
    std::vector<double> fromSecond;   // of the ticks judged
    std::vector<std::string> settled; // the ticks the event may take
    std::vector<bool> used(tones.size(), false);
    std::size_t within = 0;
    std::int64_t last = 0;
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const std::int64_t edge = edges[k];
        const std::int64_t second = edge / Second * Second;
        const bool settling = event && k >= after && k < after + SettlingTicks;
        const bool judging = ending ? k < after : !event || k >= after + SettlingTicks;
        result.judged += judging;
        const std::string name = TickName(second);
        // Each tone once: a tick that came late must not take its predecessor's tone as its own.
        const auto onset = std::find_if(tones.begin(), tones.end(),
                                        [&](std::int64_t t) { return t >= second - LookBefore && t > last; });
        if (onset == tones.end() || *onset >= second + LookAfter) {
            std::string next = "none";
            if (onset != tones.end())
                next = Ms(static_cast<double>(*onset - second) / 1e6) + " ms";
            else if (!tones.empty())
                next += ", the last " + Ms(static_cast<double>(tones.back() - second) / 1e6) + " ms";
            std::printf("# tick %s: not heard (the edge %s ms after the second; the next sound: %s)\n",
                        name.c_str(), Ms(static_cast<double>(edge - second) / 1e6).c_str(), next.c_str());
            if (settling)
                settled.push_back("none");
            continue;
        }
        last = *onset;
        used[static_cast<std::size_t>(onset - tones.begin())] = true;
        const double ms = static_cast<double>(*onset - second) / 1e6;
        if (settling)
            settled.push_back(Ms(ms));
        if (judging) {
            ++result.heard;
            fromSecond.push_back(ms);
            if (std::abs(ms) <= run.limitMs)
                ++within;
        }
        std::printf("# tick %s: heard %s ms from the second, %s ms from the edge\n", name.c_str(),
                    Ms(ms).c_str(), Ms(static_cast<double>(*onset - edge) / 1e6).c_str());
    }
    // Tones that no tick took, within the ticks' windows: a tick heard twice, or a tone for a
    // second that was not ticked. The rest of a tone the event cut (a stream moved mid-tone goes
    // on on the other card) is said, not counted.
    if (run.strays && !edges.empty()) {
        const std::int64_t from = edges.front() / Second * Second - LookBefore;
        const std::int64_t to =
            ending ? run.event->end + Second + LookAfter : edges.back() / Second * Second + LookAfter;
        for (std::size_t i = 0; i < tones.size(); ++i) {
            if (used[i] || tones[i] < from || tones[i] >= to)
                continue;
            const bool cut =
                event && !ending && tones[i] >= run.event->start && tones[i] < run.event->end + CutTone;
            const std::int64_t ms = (tones[i] % Second) / 1000000;
            std::printf("# a tone for no tick, %lld ms past a second%s\n", static_cast<long long>(ms),
                        cut ? ": the rest of one the event cut" : "");
            result.strays += !cut;
        }
    }

    // A plain run counts the ticks it was to have; one with an event those it judged.
    const std::size_t of = event ? result.judged : run.ticks;
    std::printf("heard %s: %zu of %zu ticks", run.route.c_str(), within, of);
    if (ending)
        std::printf(" before the event");
    else if (event)
        std::printf(" from the third after the event");
    std::printf(", from the second%s", FromSecond(fromSecond).c_str());
    if (ending) {
        std::printf("; %zu tones for no tick after it, which ended %lld ms past a second", result.strays,
                    static_cast<long long>(run.event->end % Second / 1000000));
        if (result.ticksAfter > 0)
            std::printf("; %zu ticks after it", result.ticksAfter);
    } else if (event) {
        std::string before;
        for (const std::string& tick : settled)
            before += (before.empty() ? "" : ", ") + tick;
        std::printf("; the two before them %s ms; %zu tones for no tick", before.c_str(), result.strays);
    }
    std::printf("\n# goal: every tick within %g ms of the second: %s\n", run.limitMs,
                within == of ? "met" : "missed");
    return result;
}

} // namespace heard
