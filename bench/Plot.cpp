/*
 * Writes a gnuplot script into a pipe and lets gnuplot render the PNG. PlotEdges sends the page
 * settings first, then one Panel after another, since multiplot fills its rows in the order the
 * plots arrive. Panel bins its series with Histogram and sends the shares inline as a data block,
 * so no temporary file is needed. Closing the pipe ends the script, waits for gnuplot and tells
 * whether it worked.
 */
#include "Plot.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

// Values from 0.1 us to 100 ms, ten bins a decade; what lies outside goes into the end bins.
constexpr double LowestUs = 0.1;
constexpr int Decades = 6;
constexpr int BinsPerDecade = 10;
constexpr int Bins = Decades * BinsPerDecade;

double BinEdgeUs(int bin) {
    return LowestUs * std::pow(10.0, static_cast<double>(bin) / BinsPerDecade);
}

// Shares in percent, since a floor has thousands of samples where a run of minutes has hundreds.
std::vector<double> Histogram(const std::vector<double>& valuesUs) {
    std::vector<double> shares(Bins, 0);
    for (double us : valuesUs) {
        // 5 us gives log10(50) * 10 = 16.99, hence bin 16, from 3.98 to 5.01 us. Zero and negative
        // values, which have no logarithm, take bin 0 without reaching log10.
        const int bin =
            us > LowestUs ? static_cast<int>(std::floor(std::log10(us / LowestUs) * BinsPerDecade)) : 0;
        // The index is clamped before use, so an outlier above 100 ms lands in the last bin
        // instead of past the vector. The shares add up to 100; with no values the loop body never
        // runs, so nothing is divided by zero and the column stays 0.
        shares[bin < 0 ? 0 : bin >= Bins ? Bins - 1 : bin] += 100.0 / static_cast<double>(valuesUs.size());
    }
    return shares;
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

// Holds references, so the samples and summary must outlive the Panel call that draws them.
struct Series {
    const std::vector<double>& valuesUs;
    const Summary& summary;
    const char* title;
    const char* color;
};

// Sends the data block anew for each panel under the same name, so a plot command must follow its
// own block. Columns 1 and 2 are the bin's edges and series i is column i + 3.
void Panel(FILE* gnuplot, const char* title, const std::vector<Series>& series) {
    std::fprintf(gnuplot, "$data << EOD\n");
    std::vector<std::vector<double>> shares;
    for (const Series& s : series)
        shares.push_back(Histogram(s.valuesUs));
    for (int bin = 0; bin < Bins; ++bin) {
        std::fprintf(gnuplot, "%g %g", BinEdgeUs(bin), BinEdgeUs(bin + 1));
        for (const auto& column : shares)
            std::fprintf(gnuplot, " %g", column[static_cast<std::size_t>(bin)]);
        std::fprintf(gnuplot, "\n");
    }
    std::fprintf(gnuplot, "EOD\nset title %s\nplot ", Quoted(title).c_str());
    for (std::size_t i = 0; i < series.size(); ++i) {
        const Series& s = series[i];
        char label[256];
        std::snprintf(label, sizeof label, "%s: p50 %.3g µs, p99 %.3g µs (n=%zu)", s.title, s.summary.p50,
                      s.summary.p99, s.summary.count);
        // boxxyerror takes x, y, x low, x high, y low, y high: a box from 0 up to the share, as
        // wide as the bin. The square root of the edges' product is their middle on a logarithmic
        // axis.
        std::fprintf(gnuplot,
                     "%s$data using (sqrt($1*$2)):%zu:1:2:(0):%zu with boxxyerror lc rgb '%s' title %s",
                     i == 0 ? "" : ", ", i + 3, i + 3, s.color, Quoted(label).c_str());
    }
    std::fprintf(gnuplot, "\n");
}

} // namespace

bool PlotEdges(const Figures& f, const Figures* loaded, const std::string& pngPath) {
    // Without gnuplot the pipe closes early: that fails the plot, it must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    FILE* gnuplot = popen("gnuplot", "w");
    // popen starts a shell, so a missing gnuplot usually does not show here but in the status from
    // pclose.
    if (!gnuplot) {
        std::perror("orvantic-bench: gnuplot");
        return false;
    }
    const char* ours = "#1f6fb4";
    const char* floor = "#2ca02c";
    const char* other = "#d9541e";
    // Percent signs meant for gnuplot are doubled because the text passes through fprintf. The
    // layout's row count must match the number of Panel calls below; the height allows 450 pixels
    // a row, 1350 for three and 1800 for four.
    std::fprintf(gnuplot,
                 "set encoding utf8\n"
                 "set terminal pngcairo size 960,%d noenhanced font ',11'\n"
                 "set output %s\n"
                 "set multiplot layout %d,1 title 'Orvantic, %u s on the real clock, beside floors measured "
                 "in the same run'\n"
                 "set logscale x\n"
                 "set xrange [%g:%g]\n"
                 "set format x '%%g'\n"
                 "set xlabel 'µs (log scale)'\n"
                 "set ylabel '%% of samples per bin (10 bins a decade)'\n"
                 "set yrange [0:*]\n"
                 "set grid xtics\n"
                 "set style fill transparent solid 0.5 border\n"
                 "set key below\n",
                 loaded ? 1800 : 1350, Quoted(pngPath).c_str(), loaded ? 4 : 3, f.seconds, LowestUs,
                 BinEdgeUs(Bins));
    Panel(gnuplot, "Edge offset: the 1-write after the second began",
          {{f.edgeOffsetsUs, f.edgeUs, "Orvantic worker", ours},
           {f.floor.edge.samplesUs, f.floor.edge.us, "floor: bare reading+Sleep(0) loop, every ms", floor},
           {f.pollEdgeOffsetsUs, f.pollEdgeUs, "1 ms sleep poll", other}});
    if (loaded) {
        const std::string title = "Edge offset beside " + std::to_string(loaded->busyProcesses) +
                                  " busy processes, one per processor, started by the benchmark";
        Panel(gnuplot, title.c_str(),
              {{loaded->edgeOffsetsUs, loaded->edgeUs, "Orvantic worker", ours},
               {loaded->floor.edge.samplesUs, loaded->floor.edge.us,
                "floor: bare reading+Sleep(0) loop, every ms", floor},
               {loaded->pollEdgeOffsetsUs, loaded->pollEdgeUs, "1 ms sleep poll", other}});
    }
    Panel(gnuplot, "Report delay: the 1-write to the reading in the status report",
          {{f.reportDelaysUs, f.reportUs, "Orvantic report", ours},
           {f.floor.report.samplesUs, f.floor.report.us, "floor: bare wake-up of the main thread", floor}});
    Panel(
        gnuplot, "Pulse width beyond the tones and the report delay",
        {{f.widthBeyondReportUs, f.widthBeyondReport, "Orvantic pulse", ours},
         {f.floor.back.samplesUs, f.floor.back.us, "floor: bare wake-up back", floor},
         {f.toneOverrunsUs, f.toneOverrunUs, "of the pulse: the tones' end after their length", "#9467bd"},
         {f.floor.sleepOvershoot.samplesUs, f.floor.sleepOvershoot.us, "a plain sleep's overshoot", other}});
    std::fprintf(gnuplot, "unset multiplot\n");
    // Waits until gnuplot has exited, so the image is finished when true is returned. The status
    // is a wait status, not the plain exit code: a shell that finds no gnuplot exits with 127,
    // which is reported as 32512.
    const int status = pclose(gnuplot);
    if (status != 0) {
        std::fprintf(stderr, "orvantic-bench: gnuplot failed (status %d); is gnuplot-nox installed?\n",
                     status);
        return false;
    }
    return true;
}

} // namespace bench
