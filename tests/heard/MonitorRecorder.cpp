// Hears a Windows program's ticks played through a PulseAudio server of the test's own: records
// the monitor of the server's sink, places each recorded frame in time by the server's own timing
// reports, and matches the tones with the port writes that the stand-in port library logged
// ("888 1 <100 ns units since 1601>", PreciseSystemTime's wall clock: under Wine the host's).
//
//   heard_monitor ROUTE TICKS PORT_LOG SINK [EVENT_LOG]
//       Records SINK's monitor from the server that PULSE_SERVER names and prints "listening" once
//       the recording runs; where the server goes away, records again from its next start, each
//       stretch placed in time by its own server's reports. When its standard input ends, waits
//       until the last tick's tone has had time to sound, and prints what HeardTicks.h describes
//       for the first TICKS ticks of the log, within 2 ms of the second. EVENT_LOG, where given and
//       not empty, names an event the run went through ("AFTER START END": the ticks before it,
//       its start and end in ns of the wall clock): the run is judged by the ticks after it, and
//       tones for no tick are counted. Exits with 0 when each tick judged was heard by a tone of
//       its own (and none sounded for no tick), 1 when not, 2 on an error.

#include "HeardTicks.h"
#include "SoundOnsets.h"

#include <poll.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using heard::Second;
constexpr unsigned Rate = 48000;
constexpr double LimitMs = 2.0;
constexpr std::int64_t UnixEpochAsFiletime = 116444736000000000LL; // in 100 ns units
// How long after a window's end its samples may still be on their way to the recording.
constexpr std::int64_t Settle = Second / 5;

std::int64_t WallClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * Second + now.tv_nsec;
}

// Rising edges of the stand-in's log, in ns of the wall clock.
std::vector<std::int64_t> RisingEdges(const char* log) {
    std::vector<std::int64_t> rising;
    std::ifstream file(log);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        int port = 0, value = 0;
        long long filetime = 0;
        if (fields >> port >> value >> filetime && (value & 1) != 0)
            rising.push_back((filetime - UnixEpochAsFiletime) * 100);
    }
    return rising;
}

struct Recording {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    SoundOnsets sounds{Rate};
    bool asking = false;
    bool failed = false; // the server or the stream went away
    bool holes = false;  // the recording lost samples
    int overflows = 0;
    // The wall-clock time of the stream's frame 0, from each timing report: its timestamp less the
    // stream time the server gave for it.
    std::vector<double> origins;
};

void ContextChanged(pa_context* context, void* data) {
    auto& r = *static_cast<Recording*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        r.failed = true;
    pa_threaded_mainloop_signal(r.loop, 0);
}

void StreamChanged(pa_stream* stream, void* data) {
    auto& r = *static_cast<Recording*>(data);
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED)
        r.failed = true;
    pa_threaded_mainloop_signal(r.loop, 0);
}

void Reported(pa_stream* stream, int success, void* data) {
    auto& r = *static_cast<Recording*>(data);
    r.asking = false;
    const pa_timing_info* info = success ? pa_stream_get_timing_info(stream) : nullptr;
    pa_usec_t time = 0;
    if (info && pa_stream_get_time(stream, &time) == 0)
        r.origins.push_back(static_cast<double>(info->timestamp.tv_sec) * 1e9 +
                            static_cast<double>(info->timestamp.tv_usec) * 1e3 -
                            static_cast<double>(time) * 1e3);
}

void Readable(pa_stream* stream, std::size_t, void* data) {
    auto& r = *static_cast<Recording*>(data);
    const void* samples = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &samples, &bytes) == 0 &&
           bytes > 0) {
        if (samples) {
            r.sounds.Scan(static_cast<const std::int16_t*>(samples), bytes / 4);
        } else { // a hole: what it held is unknown
            r.holes = true;
        }
        pa_stream_drop(stream);
    }
    if (!r.asking) {
        if (pa_operation* o = pa_stream_update_timing_info(stream, &Reported, &r)) {
            pa_operation_unref(o);
            r.asking = true;
        }
    }
    pa_threaded_mainloop_signal(r.loop, 0);
}

void Overflowed(pa_stream*, void* data) {
    ++static_cast<Recording*>(data)->overflows;
}

bool Start(Recording& r, const std::string& sink) {
    r.loop = pa_threaded_mainloop_new();
    r.context = pa_context_new(pa_threaded_mainloop_get_api(r.loop), "heard_monitor");
    pa_context_set_state_callback(r.context, &ContextChanged, &r);
    if (pa_context_connect(r.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(r.loop) < 0)
        return false;
    pa_threaded_mainloop_lock(r.loop);
    while (!r.failed && pa_context_get_state(r.context) != PA_CONTEXT_READY)
        pa_threaded_mainloop_wait(r.loop);
    const pa_sample_spec format{PA_SAMPLE_S16LE, Rate, 2};
    if (!r.failed) {
        r.stream = pa_stream_new(r.context, "heard", &format, nullptr);
        pa_stream_set_state_callback(r.stream, &StreamChanged, &r);
        pa_stream_set_read_callback(r.stream, &Readable, &r);
        pa_stream_set_overflow_callback(r.stream, &Overflowed, &r);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(2000, &format));
        const std::string monitor = sink + ".monitor";
        if (pa_stream_connect_record(r.stream, monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            r.failed = true;
        while (!r.failed && pa_stream_get_state(r.stream) != PA_STREAM_READY)
            pa_threaded_mainloop_wait(r.loop);
        while (!r.failed && r.sounds.Frames() == 0)
            pa_threaded_mainloop_wait(r.loop);
    }
    pa_threaded_mainloop_unlock(r.loop);
    return !r.failed;
}

// What one recording heard: its sounds, placed in time by its own server's reports.
struct Stretch {
    SoundOnsets::Stretch sounds;
    std::vector<double> origins;
    bool holes = false;
    int overflows = 0;
};

Stretch Finish(Recording& r) {
    Stretch stretch;
    if (r.stream) {
        pa_threaded_mainloop_lock(r.loop);
        stretch = {r.sounds.EndStretch(), r.origins, r.holes, r.overflows};
        pa_stream_disconnect(r.stream);
        pa_threaded_mainloop_unlock(r.loop);
    }
    pa_threaded_mainloop_stop(r.loop);
    if (r.stream)
        pa_stream_unref(r.stream);
    pa_context_disconnect(r.context);
    pa_context_unref(r.context);
    pa_threaded_mainloop_free(r.loop);
    return stretch;
}

bool Failed(Recording& r) {
    pa_threaded_mainloop_lock(r.loop);
    const bool failed = r.failed;
    pa_threaded_mainloop_unlock(r.loop);
    return failed;
}

// Whether standard input has ended, waiting for it at most `ms`.
bool InputEnded(int ms) {
    pollfd input{0, POLLIN, 0};
    if (poll(&input, 1, ms) <= 0)
        return false;
    char buffer[256];
    return read(0, buffer, sizeof buffer) <= 0;
}

std::optional<heard::Event> ReadEvent(const char* path) {
    std::ifstream file(path);
    heard::Event event;
    long long start = 0, end = 0;
    if (!(file >> event.after >> start >> end))
        return std::nullopt;
    event.start = start;
    event.end = end;
    return event;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if ((argc != 5 && argc != 6) || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: heard_monitor ROUTE TICKS PORT_LOG SINK [EVENT_LOG]\n");
        return 2;
    }
    const std::string route = argv[1];
    const auto ticks = static_cast<std::size_t>(std::atoi(argv[2]));
    const char* log = argv[3];
    const std::string sink = argv[4];

    auto r = std::make_unique<Recording>();
    if (!Start(*r, sink)) {
        std::fprintf(stderr, "heard_monitor: cannot record %s.monitor: %s\n", sink.c_str(),
                     pa_strerror(pa_context_errno(r->context)));
        return 2;
    }
    const std::int64_t firstSecond = (WallClockNs() + heard::LookBefore) / Second * Second + Second;
    std::printf("listening\n");
    std::fflush(stdout);

    // A server that goes away (killed, to be started again) is recorded again once it is back.
    std::vector<Stretch> stretches;
    int restarts = 0;
    while (!InputEnded(20)) {
        if (r && !Failed(*r))
            continue;
        if (r) {
            stretches.push_back(Finish(*r));
            r.reset();
        }
        auto next = std::make_unique<Recording>();
        if (Start(*next, sink)) {
            r = std::move(next);
            ++restarts;
        } else {
            Finish(*next);
        }
    }
    std::vector<std::int64_t> edges = heard::FirstEdgeOfEachSecond(RisingEdges(log), firstSecond);
    const std::optional<heard::Event> event = argc == 6 ? ReadEvent(argv[5]) : std::nullopt;
    if (!edges.empty()) {
        const std::int64_t last = edges[std::min(edges.size(), ticks) - 1];
        std::int64_t until = last / Second * Second + heard::LookAfter + Settle;
        if (event)
            until = std::max(until, event->end + Second + heard::LookAfter + Settle);
        for (std::int64_t now = WallClockNs(); now < until; now = WallClockNs()) {
            const timespec pause{0, static_cast<long>(std::min<std::int64_t>(until - now, Second / 10))};
            nanosleep(&pause, nullptr);
        }
    }
    if (r)
        stretches.push_back(Finish(*r));

    std::vector<heard::Sound> sounds;
    std::size_t reports = 0;
    double low = 0, high = 0;
    for (const Stretch& stretch : stretches) {
        if (stretch.holes || stretch.overflows > 0) {
            std::fprintf(stderr, "heard_monitor: the recording %s\n",
                         stretch.holes ? "lost samples" : "fell behind");
            return 2;
        }
        if (stretch.origins.empty())
            continue;
        const double origin = Median(stretch.origins);
        const auto [lowest, highest] = std::minmax_element(stretch.origins.begin(), stretch.origins.end());
        low = std::min(low, (*lowest - origin) / 1e6);
        high = std::max(high, (*highest - origin) / 1e6);
        reports += stretch.origins.size();
        const auto time = [&](std::uint64_t frame) {
            return static_cast<std::int64_t>(origin + static_cast<double>(frame) * 1e9 / Rate);
        };
        for (std::size_t i = 0; i < stretch.sounds.onsets.size(); ++i)
            sounds.push_back({time(stretch.sounds.onsets[i]), time(stretch.sounds.ends[i])});
    }
    if (reports == 0) {
        std::fprintf(stderr, "heard_monitor: the recording had no timing from the server\n");
        return 2;
    }
    std::printf(
        "# the recording: placed in time by %zu reports of the server, %.1f to %.1f ms from their median\n",
        reports, low, high);
    if (restarts > 0)
        std::printf(
            "# the recording: the server went away and was recorded again from its next start, %d times\n",
            restarts);
    const std::vector<std::int64_t> tones = heard::Tones(sounds);
    heard::SayRecording(sounds.size(), tones.size(), "");
    heard::Run run;
    run.route = route;
    run.limitMs = LimitMs;
    run.ticks = ticks;
    run.event = event;
    run.strays = event.has_value();
    const heard::Heard result = heard::Report(run, edges, tones);
    if (event)
        return result.heard == result.judged && result.strays == 0 && edges.size() >= ticks ? 0 : 1;
    return result.heard == ticks ? 0 : 1;
}
