#include "Report.h"

#include <cstdio>

// The figures a user of a busy machine asks about, idle beside loaded, each phase against its own
// floors and its own 1 ms poll.

namespace bench {

namespace {

void PrintRow(const char* figure, const Summary& idle, const Summary& loaded) {
    std::printf("%-36s %9.2f %9.2f %9.2f %6zu | %9.2f %9.2f %9.2f %6zu\n", figure, idle.p50, idle.p99,
                idle.max, idle.count, loaded.p50, loaded.p99, loaded.max, loaded.count);
}

void PrintValues(const char* figure, const char* format, double idle, double loaded) {
    char text[2][64];
    std::snprintf(text[0], sizeof text[0], format, idle);
    std::snprintf(text[1], sizeof text[1], format, loaded);
    std::printf("%-36s %36s | %36s\n", figure, text[0], text[1]);
}

double Sooner(const Figures& f) {
    return f.edgeUs.p50 > 0 ? f.pollEdgeUs.p50 / f.edgeUs.p50 : 0;
}

} // namespace

void PrintSideBySide(const Figures& idle, const Figures& loaded) {
    std::printf(
        "Idle beside loaded (%u busy processes of the benchmark's own, one per processor), %u s each\n",
        loaded.busyProcesses, loaded.seconds);
    std::printf("%-36s %9s %9s %9s %6s | %9s %9s %9s %6s\n", "figure (us)", "idle p50", "p99", "max", "n",
                "loaded p50", "p99", "max", "n");
    PrintRow("edge offset", idle.edgeUs, loaded.edgeUs);
    PrintRow("floor: bare reading+Sleep(0) loop", idle.floor.edge.us, loaded.floor.edge.us);
    PrintRow("  second to the reading seeing it", idle.secondToReadingUs, loaded.secondToReadingUs);
    PrintRow("  reading to the 1-write", idle.readingToWriteUs, loaded.readingToWriteUs);
    PrintRow("  floor: reading to stamp", idle.floor.readingToStamp.us, loaded.floor.readingToStamp.us);
    PrintRow("1 ms sleep poll: edge offset", idle.pollEdgeUs, loaded.pollEdgeUs);
    PrintRow("report delay", idle.reportUs, loaded.reportUs);
    PrintRow("pulse width beyond report", idle.widthBeyondReport, loaded.widthBeyondReport);
    PrintRow("tones' end after their length", idle.toneOverrunUs, loaded.toneOverrunUs);
    PrintValues("1 ms poll's edge p50, times ours", "%.1f", Sooner(idle), Sooner(loaded));
    PrintValues("seconds that began while it ran", "%.0f", static_cast<double>(idle.secondsBegun),
                static_cast<double>(loaded.secondsBegun));
    PrintValues("  of them ticked", "%.0f", static_cast<double>(idle.secondsTicked),
                static_cast<double>(loaded.secondsTicked));
    PrintValues("passes per second outside ticks", "%.0f", idle.passesPerPollingS, loaded.passesPerPollingS);
    PrintValues("processors: other processes", "%.2f", idle.load.othersCpus, loaded.load.othersCpus);
    PrintValues("processors: the benchmark's load", "%.2f", idle.load.loadCpus, loaded.load.loadCpus);
    PrintValues("processors: stolen by the host", "%.2f", idle.load.stealCpus, loaded.load.stealCpus);
}

} // namespace bench
