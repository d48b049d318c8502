#include "ClockProbe.h"
#include "Driver.h"
#include "Figures.h"
#include "Floor.h"
#include "Forms.h"
#include "Plot.h"
#include "PollWorker.h"
#include "Records.h"
#include "Report.h"
#include "Unit1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// orvantic-bench [seconds] [--plot PATH]
//
// Measures what the machine allows (some 8 s of floors before the run and 5 s after), runs the program's own
// clock thread on the real clock, started and stopped by clicks inside the running application loop, against
// a recording port and its tones on ALSA's null device; a thread polling every 1 ms runs alongside for
// comparison. Prints each figure beside its floor, then plots them.

namespace {

struct Options {
    unsigned seconds = 30;
    std::string plotPath = ORV_BENCH_PLOT;
};

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plot") == 0 && i + 1 < argc) {
            options.plotPath = argv[++i];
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
        std::fprintf(stderr, "usage: %s [seconds (1-86400, default 30)] [--plot PATH]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ALSA_CONFIG_PATH", ORV_BENCH_ALSA_CONFIG, 1);

    bench::Floor floor = bench::MeasureFloor();
    bench::ReserveFor(options.seconds);
    bench::RunSpan span;
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->SetTitle("Orvantic");
        bench::SetReader(bench::Reader::Window);
        bench::PollWorker poll;
        (new bench::TBenchDriver(options.seconds, span))->Resume();
        Application->Run();
    } catch (const Exception& error) {
        std::fprintf(stderr, "orvantic-bench: %s\n", error.what());
        return 1;
    }

    bench::MeasureFloorAgain(floor);
    const bench::Figures figures = bench::Analyse(options.seconds, span, floor);
    bench::PrintFigures(figures);
    std::fflush(stdout);
    return bench::PlotEdges(figures, options.plotPath) ? 0 : 1;
}
