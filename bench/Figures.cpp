#include "Figures.h"

#include "ClockProbe.h"
#include "Records.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace bench {

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;

double OffsetInSecondUs(std::int64_t ns) {
    return static_cast<double>(ns % NsPerSecond) / 1000.0;
}

// The pulse a tick owes: the minute tone, or two tones at a multiple of ten seconds, take 120 ms
// (a minute tick always falls on second 0); a plain second takes 60 ms.
double NominalWidthMs(std::int64_t ns) {
    const time_t second = static_cast<time_t>(ns / NsPerSecond);
    tm local{};
    localtime_r(&second, &local);
    return local.tm_sec % 10 == 0 ? 120.0 : 60.0;
}

std::vector<double> EdgeOffsetsUs(const std::vector<Stamps::Entry>& edges, std::size_t* following) {
    std::vector<double> offsets;
    std::int64_t lastSecond = -1;
    for (const Stamps::Entry& edge : edges) {
        const std::int64_t second = edge.ns / NsPerSecond;
        if (second == lastSecond) {
            if (following)
                ++*following;
            continue;
        }
        lastSecond = second;
        offsets.push_back(OffsetInSecondUs(edge.ns));
    }
    return offsets;
}

} // namespace

Summary Summarize(std::vector<double> values) {
    Summary s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const auto rank = [&](double p) {
        const auto r = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
        return values[std::max<std::size_t>(r, 1) - 1];
    };
    s.p50 = rank(0.50);
    s.p99 = rank(0.99);
    s.max = values.back();
    return s;
}

Figures Analyse(unsigned seconds, const RunSpan& span, const Floor& floor) {
    Figures f;
    f.seconds = seconds;
    f.floor = floor;
    f.load = LoadBetween(span.startCpu, span.endCpu);
    f.dropped = portWrites.Dropped() + reports.Dropped() + pollEdges.Dropped();

    const auto writes = portWrites.Entries();
    const auto shown = reports.Entries();
    std::vector<Stamps::Entry> rises;
    std::vector<double> widthErrors;
    std::vector<double> reportDelays;
    double insideTicksS = 0;
    std::size_t nextReport = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].value != 1)
            continue;
        rises.push_back(writes[i]);
        // Each tick: 1-write, its report, its tones, 0-write.
        if (i + 1 < writes.size() && writes[i + 1].value == 0) {
            const std::int64_t width = writes[i + 1].ns - writes[i].ns;
            insideTicksS += static_cast<double>(width) / NsPerSecond;
            widthErrors.push_back(static_cast<double>(width) / 1e6 - NominalWidthMs(writes[i].ns));
        }
        // Its report is the first clock reading on the main thread after the 1-write, within the tick.
        while (nextReport < shown.size() && shown[nextReport].ns < writes[i].ns)
            ++nextReport;
        const bool found = nextReport < shown.size();
        if (found && (i + 1 == writes.size() || shown[nextReport].ns <= writes[i + 1].ns))
            reportDelays.push_back(static_cast<double>(shown[nextReport++].ns - writes[i].ns) / 1000.0);
    }
    f.edgeOffsetsUs = EdgeOffsetsUs(rises, &f.followingTicks);
    f.edgeUs = Summarize(f.edgeOffsetsUs);
    f.widthErrorMs = Summarize(widthErrors);
    f.reportUs = Summarize(reportDelays);

    // The worker's first reading comes before its loop; every other one starts a pass.
    const std::uint64_t readings = WorkerReadings();
    const double passes = readings > 0 ? static_cast<double>(readings - 1) : 0.0;
    const double runS = static_cast<double>(span.endNs - span.startNs) / NsPerSecond;
    if (runS > 0) {
        f.passesPerS = passes / runS;
        f.passesPerPollingS = passes / (runS - insideTicksS);
    }

    f.pollEdgeOffsetsUs = EdgeOffsetsUs(pollEdges.Entries(), nullptr);
    f.pollEdgeUs = Summarize(f.pollEdgeOffsetsUs);
    return f;
}

} // namespace bench
