#include "Figures.h"

#include "ClockProbe.h"
#include "Records.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <set>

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

// Of each second's first 1-write, as EdgeOffsetsUs takes them, the reading it followed.
void LegsOfEdges(const std::vector<Stamps::Entry>& writes, const std::vector<Stamps::Entry>& readings,
                 Figures& f) {
    std::vector<double> seen;
    std::vector<double> toWrite;
    std::int64_t lastSecond = -1;
    for (std::size_t i = 0; i < writes.size() && i < readings.size(); ++i) {
        const std::int64_t second = writes[i].ns / NsPerSecond;
        if (writes[i].value != 1 || second == lastSecond)
            continue;
        lastSecond = second;
        seen.push_back(static_cast<double>(readings[i].ns - second * NsPerSecond) / 1000.0);
        toWrite.push_back(static_cast<double>(writes[i].ns - readings[i].ns) / 1000.0);
    }
    f.secondToReadingUs = Summarize(seen);
    f.readingToWriteUs = Summarize(toWrite);
}

// Counts the seconds that began after fromNs, up to and including toNs, and those of them in which
// a 1-write came.
void CountTicks(const std::vector<Stamps::Entry>& rises, std::int64_t fromNs, std::int64_t toNs, Figures& f) {
    const std::int64_t first = fromNs / NsPerSecond + 1;
    const std::int64_t last = toNs / NsPerSecond;
    if (last < first)
        return;
    f.secondsBegun = static_cast<std::size_t>(last - first + 1);
    std::set<std::int64_t> ticked;
    for (const Stamps::Entry& rise : rises) {
        const std::int64_t second = rise.ns / NsPerSecond;
        if (second >= first && second <= last)
            ticked.insert(second);
    }
    f.secondsTicked = ticked.size();
}

// For the first tick of each second: how far ahead of the second the write with its first sample
// came, looked for from half a second before the second to the tick's end.
void PlacedAhead(const std::vector<Stamps::Entry>& writes, const std::vector<Stamps::Entry>& samples,
                 Figures& f) {
    std::int64_t lastSecond = -1;
    std::size_t next = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const std::int64_t second = writes[i].ns / NsPerSecond * NsPerSecond;
        if (writes[i].value != 1 || second == lastSecond)
            continue;
        lastSecond = second;
        const std::int64_t end =
            i + 1 < writes.size() ? writes[i + 1].ns : std::numeric_limits<std::int64_t>::max();
        while (next < samples.size() && samples[next].ns < second - NsPerSecond / 2)
            ++next;
        if (next == samples.size() || samples[next].ns > end)
            continue;
        const double aheadUs = static_cast<double>(second - samples[next++].ns) / 1000.0;
        f.placedAheadUs.push_back(aheadUs);
        if (aheadUs > 0)
            ++f.placedTicks;
        f.leastAheadUs = f.placedAheadUs.size() == 1 ? aheadUs : std::min(f.leastAheadUs, aheadUs);
    }
}

} // namespace

Figures Analyse(unsigned seconds, const RunSpan& span, const Floor& floor) {
    Figures f;
    f.seconds = seconds;
    f.cutShort = span.cutShort;
    f.busyProcesses = span.busyProcesses;
    f.floor = floor;
    f.load = LoadBetween(span.startCpu, span.endCpu);
    f.dropped = portWrites.Dropped() + reports.Dropped() + pollEdges.Dropped() + toneStarts.Dropped() +
                firstSamples.Dropped();

    const auto writes = portWrites.Entries();
    const auto shown = reports.Entries();
    const auto tones = toneStarts.Entries();
    std::vector<Stamps::Entry> rises;
    std::vector<double> widthErrors;
    std::vector<double> backs;
    std::vector<double> roundTrips;
    double insideTicksS = 0;
    std::size_t nextReport = 0;
    std::size_t nextTone = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].value != 1)
            continue;
        rises.push_back(writes[i]);
        // Each tick: 1-write, its report, its tones, 0-write.
        const bool closed = i + 1 < writes.size() && writes[i + 1].value == 0;
        // The next write ends the tick, whichever it is.
        const std::int64_t fall =
            i + 1 < writes.size() ? writes[i + 1].ns : std::numeric_limits<std::int64_t>::max();
        if (closed) {
            const std::int64_t width = fall - writes[i].ns;
            insideTicksS += static_cast<double>(width) / NsPerSecond;
            widthErrors.push_back(static_cast<double>(width) / 1e6 - NominalWidthMs(writes[i].ns));
        }
        // Its report is the first clock reading on the main thread after the 1-write, within the tick.
        while (nextReport < shown.size() && shown[nextReport].ns < writes[i].ns)
            ++nextReport;
        if (nextReport == shown.size() || shown[nextReport].ns > fall)
            continue;
        const std::int64_t reported = shown[nextReport++].ns;
        const double reportUs = static_cast<double>(reported - writes[i].ns) / 1000.0;
        f.reportDelaysUs.push_back(reportUs);
        // Its tones begin when the worker is back from the report, within the tick.
        while (nextTone < tones.size() && tones[nextTone].ns < reported)
            ++nextTone;
        if (!closed || nextTone == tones.size() || tones[nextTone].ns > fall)
            continue;
        const std::int64_t resumed = tones[nextTone++].ns;
        const double tonesUs = NominalWidthMs(writes[i].ns) * 1000.0;
        const double widthUs = static_cast<double>(fall - writes[i].ns) / 1000.0;
        f.widthBeyondReportUs.push_back(widthUs - tonesUs - reportUs);
        backs.push_back(static_cast<double>(resumed - reported) / 1000.0);
        roundTrips.push_back(static_cast<double>(resumed - writes[i].ns) / 1000.0);
        f.toneOverrunsUs.push_back(static_cast<double>(fall - resumed) / 1000.0 - tonesUs);
    }
    f.edgeOffsetsUs = EdgeOffsetsUs(rises, &f.followingTicks);
    LegsOfEdges(writes, writeReadings.Entries(), f);
    const std::int64_t firstReading = FirstWorkerReadingNs();
    CountTicks(rises, firstReading > 0 ? firstReading : span.startNs,
               span.stopNs > 0 ? span.stopNs : span.endNs, f);
    f.edgeUs = Summarize(f.edgeOffsetsUs);
    f.widthErrorMs = Summarize(widthErrors);
    f.reportUs = Summarize(f.reportDelaysUs);
    PlacedAhead(writes, firstSamples.Entries(), f);
    f.placedAhead = Summarize(f.placedAheadUs);
    f.widthBeyondReport = Summarize(f.widthBeyondReportUs);
    f.wayBackUs = Summarize(backs);
    f.roundTripUs = Summarize(roundTrips);
    f.toneOverrunUs = Summarize(f.toneOverrunsUs);

    // The worker's first reading comes before its loop; every other one starts a pass.
    const std::uint64_t readings = WorkerReadings();
    const double passes = readings > 0 ? static_cast<double>(readings - 1) : 0.0;
    f.runS = static_cast<double>(span.endNs - span.startNs) / NsPerSecond;
    if (f.runS > 0) {
        f.passesPerS = passes / f.runS;
        f.passesPerPollingS = passes / (f.runS - insideTicksS);
    }

    f.pollEdgeOffsetsUs = EdgeOffsetsUs(pollEdges.Entries(), nullptr);
    f.pollEdgeUs = Summarize(f.pollEdgeOffsetsUs);
    return f;
}

} // namespace bench
