#include "Plot.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

// Offsets from 0.1 us to 100 ms, ten bins a decade; what lies outside goes into the end bins.
constexpr double LowestUs = 0.1;
constexpr int Decades = 6;
constexpr int BinsPerDecade = 10;
constexpr int Bins = Decades * BinsPerDecade;

double BinEdgeUs(int bin) {
    return LowestUs * std::pow(10.0, static_cast<double>(bin) / BinsPerDecade);
}

std::vector<int> Histogram(const std::vector<double>& offsetsUs) {
    std::vector<int> counts(Bins, 0);
    for (double us : offsetsUs) {
        const int bin =
            us > LowestUs ? static_cast<int>(std::floor(std::log10(us / LowestUs) * BinsPerDecade)) : 0;
        ++counts[bin < 0 ? 0 : bin >= Bins ? Bins - 1 : bin];
    }
    return counts;
}

// Whole edges on the count axis, in steps of 1, 2 or 5 times a power of ten, some eight of them.
int CountStep(int most) {
    for (int power = 1;; power *= 10)
        for (int step : {power, 2 * power, 5 * power})
            if (step * 8 >= most)
                return step;
}

// Single quotes inside a gnuplot string are written twice.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += c;
    }
    return quoted + "'";
}

} // namespace

bool PlotEdges(const Figures& f, const std::string& pngPath) {
    // Without gnuplot the pipe closes early: that fails the plot, it must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    FILE* gnuplot = popen("gnuplot", "w");
    if (!gnuplot) {
        std::perror("orvantic-bench: gnuplot");
        return false;
    }
    const std::vector<int> ours = Histogram(f.edgeOffsetsUs);
    const std::vector<int> poll = Histogram(f.pollEdgeOffsetsUs);
    const int most =
        std::max(*std::max_element(ours.begin(), ours.end()), *std::max_element(poll.begin(), poll.end()));
    const int countStep = CountStep(most);
    std::fprintf(gnuplot, "$edges << EOD\n");
    for (int bin = 0; bin < Bins; ++bin)
        std::fprintf(gnuplot, "%g %g %d %d\n", BinEdgeUs(bin), BinEdgeUs(bin + 1), ours[bin], poll[bin]);
    std::fprintf(gnuplot, "EOD\n");
    std::fprintf(gnuplot,
                 "set encoding utf8\n"
                 "set terminal pngcairo size 960,540 noenhanced font ',11'\n"
                 "set output %s\n"
                 "set title 'Edge offset from the start of the second: %u s run, %zu and %zu edges'\n"
                 "set logscale x\n"
                 "set xrange [%g:%g]\n"
                 "set format x '%%g'\n"
                 "set xlabel 'time of the 1-write after the second began (µs, log scale)'\n"
                 "set ylabel 'edges per bin (10 bins a decade)'\n"
                 "set yrange [0:*]\n"
                 "set ytics %d\n"
                 "set grid xtics\n"
                 "set style fill transparent solid 0.55 border\n"
                 "set key below\n"
                 "set bmargin 5\n"
                 "plot $edges using (sqrt($1*$2)):3:1:2:(0):3 with boxxyerror lc rgb '#1f6fb4' "
                 "title 'Orvantic worker: p50 %.2f µs, p99 %.2f µs', "
                 "$edges using (sqrt($1*$2)):4:1:2:(0):4 with boxxyerror lc rgb '#d9541e' "
                 "title '1 ms sleep poll: p50 %.1f µs, p99 %.1f µs'\n",
                 Quoted(pngPath).c_str(), f.seconds, f.edgeUs.count, f.pollEdgeUs.count, LowestUs,
                 BinEdgeUs(Bins), countStep, f.edgeUs.p50, f.edgeUs.p99, f.pollEdgeUs.p50, f.pollEdgeUs.p99);
    const int status = pclose(gnuplot);
    if (status != 0) {
        std::fprintf(stderr, "orvantic-bench: gnuplot failed (status %d); is gnuplot-nox installed?\n",
                     status);
        return false;
    }
    return true;
}

} // namespace bench
