#include "Report.h"

#include <cstdio>
#include <string>

namespace bench {

namespace {

void PrintSummary(const char* name, const Summary& s, const char* unit) {
    std::printf("%-34s p50 %10.3f  p99 %10.3f  max %10.3f %s  (n=%zu)\n", name, s.p50, s.p99, s.max, unit,
                s.count);
}

std::string Json(const Summary& s) {
    char text[128];
    std::snprintf(text, sizeof text, "{\"p50\": %.3f, \"p99\": %.3f, \"max\": %.3f, \"n\": %zu}", s.p50,
                  s.p99, s.max, s.count);
    return text;
}

double Ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

void PrintGoal(const char* goal, double value, bool met) {
    std::printf("  %-46s %12.3f  %s\n", goal, value, met ? "met" : "MISSED");
}

} // namespace

void PrintFigures(const Figures& f) {
    const double floorUs = f.floor.readingNs / 1000.0;
    const double betterThanPoll = Ratio(f.pollEdgeUs.p50, f.edgeUs.p50);
    const double timesFloor = Ratio(f.edgeUs.p50, floorUs);

    std::printf("Orvantic clock thread, %u s on the real clock\n", f.seconds);
    PrintSummary("edge offset", f.edgeUs, "us");
    std::printf(
        "  (%zu tick(s) of second 0 right after a minute tick left out: not an edge of their second)\n",
        f.followingTicks);
    PrintSummary("pulse width error", f.widthErrorMs, "ms");
    PrintSummary("report delay", f.reportUs, "us");
    std::printf("%-34s %.0f over the run, %.0f while not inside a tick\n", "passes per second", f.passesPerS,
                f.passesPerPollingS);
    std::printf("For comparison\n");
    PrintSummary("1 ms sleep poll: edge offset", f.pollEdgeUs, "us");
    std::printf("%-34s %.1f ns (through the benchmark's probe: %.1f ns)\n", "floor: one clock reading",
                f.floor.readingNs, f.floor.probedReadingNs);
    std::printf("%-34s %.1f ns\n", "one yield (sys::Sleep(0))", f.floor.yieldNs);
    std::printf("%-34s %.0f/s over %.0f us, %.2f%% of the time: that share of edges is late whatever "
                "the code\n",
                "stalls of a reading+yield loop", f.floor.stallsPerS, StallUs, 100 * f.floor.stalledShare);
    std::printf("%-34s %.0fx better than the 1 ms poll, %.0fx the floor\n", "edge offset p50", betterThanPoll,
                timesFloor);
    std::printf("%-34s %.2f of %ld processors busy with other processes, %.2f stolen by the host\n",
                "machine during the run", f.load.othersCpus, f.load.cpus, f.load.stealCpus);
    std::printf("Goals, on an idle machine\n");
    PrintGoal("edge offset p99 <= 5 us", f.edgeUs.p99, f.edgeUs.p99 <= 5.0);
    PrintGoal("edge offset p50 >= 100x better than the poll", betterThanPoll, betterThanPoll >= 100.0);
    PrintGoal("pulse width error p99 <= 1 ms", f.widthErrorMs.p99, f.widthErrorMs.p99 <= 1.0);
    PrintGoal("report delay p99 <= 1000 us", f.reportUs.p99, f.reportUs.p99 <= 1000.0);
    // Tones are synchronous, so the loop cannot go round inside a tick: judge it while it runs.
    PrintGoal("passes per second (outside ticks) >= 1000000", f.passesPerPollingS,
              f.passesPerPollingS >= 1e6);
    if (f.dropped > 0)
        std::printf("WARNING: %zu stamps found no room; the figures miss them\n", f.dropped);

    std::printf("{\"seconds\": %u, \"edge_us\": %s, \"following_ticks\": %zu, \"width_err_ms\": %s, "
                "\"report_us\": %s, \"passes_per_s\": %.0f, \"passes_per_polling_s\": %.0f, "
                "\"poll_1ms\": {\"edge_us\": %s}, \"floor_us\": %.4f, \"probed_reading_us\": %.4f, "
                "\"yield_us\": %.4f, \"stalls_per_s\": %.0f, \"stalled_share\": %.4f, "
                "\"x_better_than_poll_p50\": %.1f, \"x_floor_p50\": %.1f, "
                "\"others_cpus\": %.2f, \"steal_cpus\": %.2f, \"dropped\": %zu}\n",
                f.seconds, Json(f.edgeUs).c_str(), f.followingTicks, Json(f.widthErrorMs).c_str(),
                Json(f.reportUs).c_str(), f.passesPerS, f.passesPerPollingS, Json(f.pollEdgeUs).c_str(),
                floorUs, f.floor.probedReadingNs / 1000.0, f.floor.yieldNs / 1000.0, f.floor.stallsPerS,
                f.floor.stalledShare, betterThanPoll, timesFloor, f.load.othersCpus, f.load.stealCpus,
                f.dropped);
}

} // namespace bench
