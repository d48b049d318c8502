#include "Report.h"

#include "Tail.h"

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

namespace {

double Ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

// One figure of ours beside the floor it is judged against, measured in the same run.
// Without a floor, the figure stands alone.
struct Pair {
    const char* figure;
    const Summary& ours;
    const char* floor;
    const Summary* bare;
};

void PrintPair(const Pair& p) {
    std::printf("%-32s %9.2f %9.2f %9.2f %6zu", p.figure, p.ours.p50, p.ours.p99, p.ours.max, p.ours.count);
    if (p.bare)
        std::printf(" | %9.2f %9.2f %9.2f %6zu | %7.3g %7.3g  %s\n", p.bare->p50, p.bare->p99, p.bare->max,
                    p.bare->count, Ratio(p.ours.p50, p.bare->p50), Ratio(p.ours.p99, p.bare->p99), p.floor);
    else
        std::printf(" | %s\n", p.floor);
}

std::string Json(const Summary& s) {
    char text[128];
    std::snprintf(text, sizeof text, "{\"p50\": %.3f, \"p99\": %.3f, \"max\": %.3f, \"n\": %zu}", s.p50,
                  s.p99, s.max, s.count);
    return text;
}

std::string Json(const MachineLoad& load) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "{\"others_cpus\": %.2f, \"busy_processes_cpus\": %.2f, \"steal_cpus\": %.2f}",
                  load.othersCpus, load.loadCpus, load.stealCpus);
    return text;
}

// One JSON object, a field at a time.
class JsonLine {
  public:
    void Add(const char* name, const std::string& value) {
        text_ += text_.empty() ? "{\"" : ", \"";
        text_ += name;
        text_ += "\": ";
        text_ += value;
    }
    std::string Text() const { return text_.empty() ? "{}" : text_ + "}"; }

  private:
    std::string text_;
};

std::string Number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void AddRatios(JsonLine& json, const std::string& name, const Summary& ours, const Summary& bare) {
    json.Add((name + "_p50").c_str(), Number("%.3g", Ratio(ours.p50, bare.p50)));
    json.Add((name + "_p99").c_str(), Number("%.3g", Ratio(ours.p99, bare.p99)));
}

void PrintLoad(const char* part, const MachineLoad& load) {
    std::printf("  %-28s %.2f of %ld processors busy with other processes, %.2f stolen by the host", part,
                load.othersCpus, load.cpus, load.stealCpus);
    if (load.loadCpus > 0)
        std::printf(", %.2f busy with the benchmark's load", load.loadCpus);
    std::printf("\n");
}

// One goal of a phase: a figure of ours, what it is judged against where it is judged against
// another figure of the same run, and the limit.
struct Goal {
    const char* key; // its name in the JSON line
    std::string text;
    double value; // the ratio where the figure is judged against another one, else microseconds
    double limit;
    bool atLeast;
    bool judged; // false where a figure it needs has no samples (a run cut short before a tick)

    bool Met() const { return judged && (atLeast ? value >= limit : value <= limit); }
    const char* Verdict() const { return !judged ? "NOT JUDGED (no samples)" : Met() ? "met" : "MISSED"; }
};

Goal Against(const char* key, const char* figure, const Summary& ours, double oursUs, const char* other,
             const Summary& theirs, double theirsUs, double limit, bool atLeast = false) {
    const double ratio = Ratio(oursUs, theirsUs);
    char text[256];
    // Three decimals: a ratio a hair over its limit must not read as the limit itself.
    std::snprintf(text, sizeof text, "%s %.2f us, against %s %.2f us: %.3fx (at %s %gx)", figure, oursUs,
                  other, theirsUs, ratio, atLeast ? "least" : "most", limit);
    return {key, text, ratio, limit, atLeast, ours.count > 0 && theirs.count > 0};
}

Goal AtMost(const char* key, const char* figure, const Summary& ours, double oursUs, double limitUs,
            const char* beside = nullptr, double besideUs = 0) {
    char text[256];
    if (beside)
        std::snprintf(text, sizeof text, "%s %.2f us (at most %g us; %s %.2f us)", figure, oursUs, limitUs,
                      beside, besideUs);
    else
        std::snprintf(text, sizeof text, "%s %.2f us (at most %g us)", figure, oursUs, limitUs);
    return {key, text, oursUs, limitUs, false, ours.count > 0};
}

// The ticks' p99 against what as many of the bare loop's samples would give for it (Tail.h).
Goal TailAgainst(const char* key, const Summary& ours, const FloorPart& floor) {
    const TailFloor tail = P99AsOf(ours.count, floor.samplesUs);
    const double ratio = Ratio(ours.p99, tail.boundUs);
    char text[384];
    std::snprintf(text, sizeof text,
                  "edge offset p99 %.2f us of %zu ticks, against the bare reading+Sleep(0) loop's beside the "
                  "same load as %zu of its samples would give it: %.2f us at the median, at most %.2f us in "
                  "95%% of runs (its %.5f quantile; its p99 %.2f us): %.3fx (at most 1x)",
                  ours.p99, ours.count, ours.count, tail.medianUs, tail.boundUs, tail.boundLevel,
                  floor.us.p99, ratio);
    return {key, text, ratio, 1.0, false, ours.count > 0 && floor.us.count > 0};
}

// Each figure is judged against what can be judged in the same run: the edge against the bare loop
// that the same machine ran (idle, or beside the same load), the report against a bare wake-up of
// the main thread with the same hand-over, the poll against our edge. The tones' end has an
// absolute limit because it is the tone code's own timing.
std::vector<Goal> Goals(const Figures& f) {
    const Floor& floor = f.floor;
    const Goal pollGoal =
        Against("poll_edge_p50_x_ours", "1 ms sleep poll's edge offset p50", f.pollEdgeUs, f.pollEdgeUs.p50,
                "our edge offset p50", f.edgeUs, f.edgeUs.p50, f.busyProcesses > 0 ? 2.0 : 100.0, true);
    if (f.busyProcesses > 0)
        return {AtMost("edge_p50_us", "edge offset p50", f.edgeUs, f.edgeUs.p50, 100.0,
                       "the bare reading+Sleep(0) loop's beside the same load", floor.edge.us.p50),
                TailAgainst("edge_p99_x_floor", f.edgeUs, floor.edge), pollGoal};
    return {Against("edge_p50_x_floor", "edge offset p50", f.edgeUs, f.edgeUs.p50,
                    "the bare reading+Sleep(0) loop's p50 in the same run", floor.edge.us, floor.edge.us.p50,
                    1.5),
            Against("report_p50_x_floor", "report delay p50", f.reportUs, f.reportUs.p50,
                    "the bare wake-up of the main thread's p50 in the same run", floor.report.us,
                    floor.report.us.p50, 1.5),
            AtMost("tone_end_p99_us", "tones' end after their length p99", f.toneOverrunUs,
                   f.toneOverrunUs.p99, 50.0),
            pollGoal};
}

void PrintGoals(const Figures& f) {
    if (f.busyProcesses > 0)
        std::printf("Goals, beside one busy process per processor\n");
    else
        std::printf("Goals, on an idle machine\n");
    for (const Goal& goal : Goals(f))
        std::printf("  %s  %s\n", goal.text.c_str(), goal.Verdict());
}

} // namespace

void PrintFigures(const Figures& f) {
    const Floor& floor = f.floor;
    const double passesFloor = 1e9 / (floor.probedReadingNs + floor.yieldNs);

    std::printf(
        "Orvantic clock thread, %u s on the real clock, beside what the machine allowed in the same run",
        f.seconds);
    if (f.busyProcesses > 0)
        std::printf(", with %u busy processes of the benchmark's own", f.busyProcesses);
    std::printf("\n");
    std::printf("%-32s %9s %9s %9s %6s | %9s %9s %9s %6s | %7s %7s  %s\n", "figure (us)", "p50", "p99", "max",
                "n", "floor p50", "p99", "max", "n", "x p50", "x p99", "floor");
    const Pair pairs[] = {
        {"edge offset", f.edgeUs, "bare reading+Sleep(0) loop, every ms", &floor.edge.us},
        {"  second to the reading seeing it", f.secondToReadingUs, "(where in a pass it began)", nullptr},
        {"  reading to the 1-write", f.readingToWriteUs, "bare loop: reading to stamp",
         &floor.readingToStamp.us},
        {"report delay", f.reportUs, "bare wake-up of the main thread", &floor.report.us},
        {"  against a second's idle", f.reportUs, "the same, once a second in the run", &floor.idleReport.us},
        {"tone placed ahead of second", f.placedAhead, "(negative: at its edge; no floor)", nullptr},
        {"pulse width beyond report", f.widthBeyondReport, "bare wake-up back from it", &floor.back.us},
        {"  from the report's reading back", f.wayBackUs, "bare wake-up back, once a second",
         &floor.idleBack.us},
        {"report round trip", f.roundTripUs, "bare round trip, once a second", &floor.idleRoundTrip.us},
        {"  tones' end after their length", f.toneOverrunUs, "plain sleep's overshoot",
         &floor.sleepOvershoot.us},
        {"1 ms sleep poll: edge offset", f.pollEdgeUs, "our edge offset", &f.edgeUs},
    };
    for (const Pair& pair : pairs)
        PrintPair(pair);
    std::printf(
        "  (%zu tick(s) of second 0 right after a minute tick left out of the edge offset: not an edge "
        "of their second)\n",
        f.followingTicks);
    std::printf("%-32s %9.3f %9.3f %9.3f ms (n=%zu), against the tones' nominal length\n",
                "pulse width error", f.widthErrorMs.p50, f.widthErrorMs.p99, f.widthErrorMs.max,
                f.widthErrorMs.count);
    std::printf("%-32s %zu of the %zu that began while the worker ran\n", "seconds ticked", f.secondsTicked,
                f.secondsBegun);
    std::printf("%-32s %zu of %zu ticks, the latest %.0f us before its second\n", "tones placed ahead",
                f.placedTicks, f.placedAhead.count, f.leastAheadUs);
    std::printf("%-32s %.0f over the run, %.0f while not inside a tick; floor %.0f (one reading %.1f ns, "
                "one Sleep(0) %.1f ns): x %.2f\n",
                "passes per second", f.passesPerS, f.passesPerPollingS, passesFloor, floor.probedReadingNs,
                floor.yieldNs, Ratio(f.passesPerPollingS, passesFloor));
    std::printf(
        "%-32s %.0f/s over %.0f us, %.2f%% of the time: that share of edges is late whatever the code\n",
        "stalls of a reading+Sleep(0) loop", floor.stallsPerS, StallUs, 100 * floor.stalledShare);
    std::printf("Machine during each part\n");
    PrintLoad("edge floor", floor.edge.load);
    PrintLoad("wake-up floor", floor.report.load);
    PrintLoad("sleep floor", floor.sleepOvershoot.load);
    PrintLoad("run", f.load);
    PrintGoals(f);
    if (f.dropped > 0)
        std::printf("WARNING: %zu stamps found no room; the figures miss them\n", f.dropped);
    if (f.cutShort)
        std::printf("WARNING: a termination signal ended the run after %.1f s of %u; the figures cover only "
                    "that, without the floors after it\n",
                    f.runS, f.seconds);
}

namespace {

JsonLine FiguresJson(const Figures& f) {
    const Floor& floor = f.floor;
    const double sooner = Ratio(f.pollEdgeUs.p50, f.edgeUs.p50);
    JsonLine json;
    json.Add("seconds", Number("%.0f", f.seconds));
    json.Add("run_s", Number("%.3f", f.runS));
    json.Add("cut_short", f.cutShort ? "true" : "false");
    json.Add("seconds_begun", Number("%.0f", static_cast<double>(f.secondsBegun)));
    json.Add("seconds_ticked", Number("%.0f", static_cast<double>(f.secondsTicked)));
    json.Add("edge_us", Json(f.edgeUs));
    json.Add("second_to_reading_us", Json(f.secondToReadingUs));
    json.Add("reading_to_write_us", Json(f.readingToWriteUs));
    json.Add("following_ticks", Number("%.0f", static_cast<double>(f.followingTicks)));
    json.Add("width_err_ms", Json(f.widthErrorMs));
    json.Add("report_us", Json(f.reportUs));
    json.Add("placed_ahead_us", Json(f.placedAhead));
    json.Add("placed_ticks", Number("%.0f", static_cast<double>(f.placedTicks)));
    json.Add("least_ahead_us", Number("%.0f", f.leastAheadUs));
    json.Add("passes_per_s", Number("%.0f", f.passesPerS));
    json.Add("passes_per_polling_s", Number("%.0f", f.passesPerPollingS));
    json.Add("poll_1ms", "{\"edge_us\": " + Json(f.pollEdgeUs) + "}");
    json.Add("floor_us", Number("%.4f", floor.readingNs / 1000.0));
    json.Add("probed_reading_us", Number("%.4f", floor.probedReadingNs / 1000.0));
    json.Add("yield_us", Number("%.4f", floor.yieldNs / 1000.0));
    json.Add("stalls_per_s", Number("%.0f", floor.stallsPerS));
    json.Add("stalled_share", Number("%.4f", floor.stalledShare));
    json.Add("x_better_than_poll_p50", Number("%.1f", sooner));
    json.Add("x_floor_p50", Number("%.1f", Ratio(f.edgeUs.p50, floor.readingNs / 1000.0)));
    json.Add("others_cpus", Number("%.2f", f.load.othersCpus));
    json.Add("steal_cpus", Number("%.2f", f.load.stealCpus));
    json.Add("dropped", Number("%.0f", static_cast<double>(f.dropped)));
    json.Add("edge_floor_us", Json(floor.edge.us));
    const TailFloor tail = P99AsOf(f.edgeUs.count, floor.edge.samplesUs);
    json.Add("edge_floor_p99_of_ticks_us", "{\"median\": " + Number("%.3f", tail.medianUs) +
                                               ", \"bound_95\": " + Number("%.3f", tail.boundUs) +
                                               ", \"bound_level\": " + Number("%.5f", tail.boundLevel) + "}");
    json.Add("reading_to_stamp_floor_us", Json(floor.readingToStamp.us));
    json.Add("report_floor_us", Json(floor.report.us));
    json.Add("sleep_overshoot_us", Json(floor.sleepOvershoot.us));
    json.Add("width_beyond_report_us", Json(f.widthBeyondReport));
    json.Add("way_back_us", Json(f.wayBackUs));
    json.Add("round_trip_us", Json(f.roundTripUs));
    json.Add("idle_report_floor_us", Json(floor.idleReport.us));
    json.Add("idle_wake_back_floor_us", Json(floor.idleBack.us));
    json.Add("idle_round_trip_floor_us", Json(floor.idleRoundTrip.us));
    json.Add("wake_back_floor_us", Json(floor.back.us));
    json.Add("tone_overrun_us", Json(f.toneOverrunUs));
    JsonLine ratios;
    AddRatios(ratios, "edge", f.edgeUs, floor.edge.us);
    AddRatios(ratios, "reading_to_write", f.readingToWriteUs, floor.readingToStamp.us);
    AddRatios(ratios, "report", f.reportUs, floor.report.us);
    AddRatios(ratios, "width_beyond_report", f.widthBeyondReport, floor.back.us);
    AddRatios(ratios, "report_idle", f.reportUs, floor.idleReport.us);
    AddRatios(ratios, "way_back", f.wayBackUs, floor.idleBack.us);
    AddRatios(ratios, "round_trip", f.roundTripUs, floor.idleRoundTrip.us);
    AddRatios(ratios, "tone_overrun", f.toneOverrunUs, floor.sleepOvershoot.us);
    AddRatios(ratios, "poll_edge", f.pollEdgeUs, f.edgeUs);
    json.Add("ratios", ratios.Text());
    JsonLine goals;
    for (const Goal& goal : Goals(f))
        goals.Add(goal.key, "{\"value\": " + Number("%.3g", goal.value) +
                                ", \"limit\": " + Number("%g", goal.limit) + ", \"met\": " +
                                (!goal.judged ? "null"
                                 : goal.Met() ? "true"
                                              : "false") +
                                "}");
    json.Add("goals", goals.Text());
    JsonLine load;
    load.Add("busy_processes", Number("%.0f", f.busyProcesses));
    load.Add("edge_floor", Json(floor.edge.load));
    load.Add("wake_floor", Json(floor.report.load));
    load.Add("sleep_floor", Json(floor.sleepOvershoot.load));
    load.Add("run", Json(f.load));
    json.Add("load", load.Text());
    return json;
}

} // namespace

void PrintJson(const Figures& idle, const Figures* loaded) {
    JsonLine json = FiguresJson(idle);
    if (loaded)
        json.Add("loaded", FiguresJson(*loaded).Text());
    std::printf("%s\n", json.Text().c_str());
}

} // namespace bench
