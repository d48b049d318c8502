#include "ClockProbe.h"
#include "Driver.h"
#include "Forms.h"
#include "Phase.h"
#include "Plot.h"
#include "Report.h"
#include "Unit1.h"
#include "ZeroSleepMode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// orvantic-bench [seconds] [--idle-only] [--plot PATH]
//
// Runs the program's own clock thread on the real clock, started and stopped by clicks inside the running
// application loop, against a recording port and its tones on a fixed-rate device of the tests' own, with a
// thread polling every 1 ms alongside for comparison; and around each run measures what the machine allows
// (some 8 s of floors before it and 5 s after). It does so twice: on the machine as it is, then beside a load
// of its own, one busy process per processor it may run on (taskset narrows them), the count the worker's
// zero-length sleep compares the machine's runnable tasks with. Prints each figure beside its floor, both
// phases side by side, then plots them.

namespace {

struct Options {
    unsigned seconds = 30;
    bool loaded = true;
    std::string plotPath = ORV_BENCH_PLOT;
};

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plot") == 0 && i + 1 < argc) {
            options.plotPath = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--idle-only") == 0) {
            options.loaded = false;
            continue;
        }
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(argv[i], &end, 10);
        if (*end != '\0' || seconds < 1 || seconds > 86400)
            return false;
        options.seconds = static_cast<unsigned>(seconds);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [seconds (1-86400, default 30)] [--idle-only] [--plot PATH]\n",
                     argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ALSA_CONFIG_PATH", ORV_BENCH_ALSA_CONFIG, 1);

    std::vector<bench::Phase> phases(options.loaded ? 2 : 1);
    if (options.loaded)
        phases[1].busyProcesses = static_cast<unsigned>(sys::UsableProcessors());
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->SetTitle("Orvantic");
        bench::SetReader(bench::Reader::Window);
        (new bench::TBenchDriver(options.seconds, phases))->Resume();
        Application->Run();
    } catch (const Exception& error) {
        std::fprintf(stderr, "orvantic-bench: %s\n", error.what());
        return 1;
    }

    bool complete = true;
    for (bench::Phase& phase : phases) {
        complete = complete && phase.Began() && !phase.span.cutShort;
        if (phase.span.cutShort)
            phase.figures = bench::Analyse(options.seconds, phase.span, phase.floor);
        if (phase.Began())
            bench::PrintFigures(phase.figures);
        else
            std::fprintf(stderr, "orvantic-bench: a termination signal came before the %s run began\n",
                         phase.busyProcesses > 0 ? "loaded" : "idle");
    }
    if (!phases[0].Began())
        return 1;
    const bench::Figures* loaded = phases.size() > 1 && phases[1].Began() ? &phases[1].figures : nullptr;
    if (loaded)
        bench::PrintSideBySide(phases[0].figures, *loaded);
    bench::PrintJson(phases[0].figures, loaded);
    std::fflush(stdout);
    const bool plotted = bench::PlotEdges(phases[0].figures, loaded, options.plotPath);
    return complete && plotted ? 0 : 1;
}
