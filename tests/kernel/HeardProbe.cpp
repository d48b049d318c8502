// Hears the whole program's ticks, inside a guest: records the far side of the loopback card that
// ALSA's "default" plays into (directly, or through a sound server), and reads the port writes the
// program's recording port logs, each with the wall clock:
//   1734253425.001234567 1 4242
// Each tick is matched with a tone and judged as HeardTicks.h (tests/heard, which the Wine rig
// shares) describes.
//
//   heard_probe ROUTE TICKS PORT_LOG DEVICES NEAR_SIDE [AFTER EVENT]
//       Records DEVICES (one capture device, or several joined by "+": each card's far side
//       where a stream is moved from one card to another, all recorded as the first card's near
//       side plays, since the servers open each card alike) as the near side plays, as its
//       hw_params file (NEAR_SIDE) tells, and prints "listening" once it records. Once TICKS ticks have come
//       and gone, prints one line per tick and one for the route: # tick 18:03:07: heard 8.4 ms from the
//       second, 8.3 ms from the edge heard pipewire: 0 of 12 ticks, from the second min 1.4 median 8.0
//       max 14.8 ms # goal: every tick within 1 ms of the second: met N of M: the ticks heard within the
//       route's goal, 1 ms for dmix and 2 ms for a sound server. Exits with 0 when every one of at least 10
//       ticks was heard, each by a tone of its own, 1 when not, 2 on an error. How near the second is a
//       figure to read, not a verdict: a busy host stalls the guest, and with it the sound server's graph.
//       With AFTER and EVENT, once AFTER ticks have come it runs EVENT (a shell command: a stream
//       moved, the clock stepped), with AFTER@MS once MS ms past tick AFTER's second (where a
//       command takes its time: for the event to land as the next tick's tone is scheduled),
//       and the route's line is of the ticks after it:
//       heard pulseaudio-moved: 6 of 6 ticks from the third after the event, from the second min
//       -0.1 median 0.0 max 0.1 ms; the two before them 0.0, 180.3 ms; 0 tones for no tick
//       Exits with 0 when every tick from the third after the event on was heard and no tone was
//       heard for no tick (beyond the rest of a tone that was sounding as the event ran).
//       With AFTER equal to TICKS the event ends the run (the window closed, SIGTERM), and the
//       probe listens on through the next second for a tone that no tick took:
//       heard dmix-closed: 3 of 3 ticks before the event, from the second min 0.0 median 0.0 max
//       0.0 ms; 0 tones for no tick after it, which ended 902 ms past a second
//
//   heard_probe step-clock SECONDS
//       Steps the wall clock forward by SECONDS, to the nanosecond (as a resume from suspend
//       finds it; busybox's date sets whole seconds only).
//
//   heard_probe enter-to-stop KEYBOARD PROGRAM
//   heard_probe enter-to-tick KEYBOARD PORT_LOG
//   heard_probe close-time PROGRAM
//       Time a run's Stop, its start and the window's close, each printed and bounded by 10 s (a
//       bound for a hang only; exits with 0 within it). The first two print "waiting" once they
//       read KEYBOARD (an evdev device) and time from the key's own event at the next press of
//       Enter there: until PROGRAM's run has ended (the program has no child: the guard of the
//       run's port leaves once the run has let the port go, after its sound), "Stop 12.3 ms after
//       Enter"; until the port log has a new tick, "first tick 812.0 ms after Enter (0.1 ms after
//       its second)". close-time sends PROGRAM SIGTERM, as the desktop closes a window, and
//       prints "close 6.7 ms after SIGTERM" once it has ended.

#include "HeardTicks.h"
#include "LoopbackCapture.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using heard::LookAfter;
using heard::LookBefore;
using heard::Ms;
using heard::Second;
using heard::SettlingTicks;
constexpr int EnoughTicks = 10;
// How long after a window's end its samples may still be on their way to the recording.
constexpr std::int64_t Settle = Second / 5;
constexpr auto NoTickFor = std::chrono::seconds(10);

std::int64_t ClockNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * Second + now.tv_nsec;
}

std::int64_t WallClockNs() {
    return ClockNs(CLOCK_REALTIME);
}

// The wall clock less the monotonic one: what turns a recording's times (monotonic, which an
// event's clock step leaves alone) into the wall clock's, before or after the event.
std::int64_t WallOffsetNs() {
    return WallClockNs() - ClockNs(CLOCK_MONOTONIC);
}

int StepClock(const char* seconds) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += std::atoi(seconds);
    if (clock_settime(CLOCK_REALTIME, &now) != 0) {
        std::perror("heard_probe: clock_settime");
        return 2;
    }
    return 0;
}

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    std::istringstream stream(list);
    for (std::string item; std::getline(stream, item, '+');)
        items.push_back(item);
    return items;
}

// How far from its second a route must sound each tick (an event's name begins with its route's).
double LimitMs(const std::string& route) {
    return route.rfind("dmix", 0) == 0 ? 1.0 : 2.0;
}

// The first rising edge of each second in the port log, in nanoseconds of the wall clock, from
// `from` on.
std::vector<std::int64_t> Edges(const char* log, std::int64_t from) {
    std::vector<std::int64_t> rising;
    std::ifstream file(log);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::int64_t seconds = 0;
        char dot = 0;
        std::string fraction;
        int value = 0;
        if (!(fields >> seconds >> dot >> fraction >> value) || dot != '.' || fraction.size() != 9 ||
            (value & 1) == 0)
            continue;
        rising.push_back(seconds * Second + std::atoll(fraction.c_str()));
    }
    return heard::FirstEdgeOfEachSecond(rising, from);
}

// How the near side plays, from its hw_params file: "access: MMAP_NONINTERLEAVED", "format:
// S32_LE", "channels: 2", "rate: 48000 (48000/1)".
LoopbackCapture::Layout NearSide(const char* path) {
    LoopbackCapture::Layout layout;
    std::ifstream file(path);
    std::string name, value;
    while (file >> name >> value) {
        if (name == "access:")
            layout.interleaved = value.find("NONINTERLEAVED") == std::string::npos;
        else if (name == "format:")
            layout.format = snd_pcm_format_value(value.c_str());
        else if (name == "channels:")
            layout.channels = static_cast<unsigned>(std::atoi(value.c_str()));
        else if (name == "rate:")
            layout.rate = static_cast<unsigned>(std::atoi(value.c_str()));
        file.ignore(256, '\n');
    }
    return layout;
}

} // namespace

constexpr std::int64_t HangBound = 10 * Second;

// The program's children, from each of its threads' list.
bool HasChildren(const std::string& pid) {
    const std::string tasks = "/proc/" + pid + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return false;
    bool any = false;
    while (const dirent* task = readdir(folder)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream children(tasks + "/" + task->d_name + "/children");
        pid_t child = 0;
        any = any || static_cast<bool>(children >> child);
    }
    closedir(folder);
    return any;
}

// Whether the process has ended (a zombie until its parent, the guest's shell, waits for it).
bool Ended(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string id, name, state;
    return !(stat >> id >> name >> state) || state == "Z";
}

// The time of the next press of Enter on an evdev keyboard, on the monotonic clock; "waiting" is
// printed once the keyboard is read, for the host to be asked for the key after that. Negative
// on an error.
std::int64_t NextEnter(const char* keyboard) {
    const int device = open(keyboard, O_RDONLY | O_CLOEXEC);
    int clock = CLOCK_MONOTONIC;
    if (device < 0 || ioctl(device, EVIOCSCLOCKID, &clock) != 0) {
        std::perror(keyboard);
        return -1;
    }
    std::printf("waiting\n");
    std::fflush(stdout);
    input_event key{};
    while (read(device, &key, sizeof key) == static_cast<ssize_t>(sizeof key))
        if (key.type == EV_KEY && key.code == KEY_ENTER && key.value == 1) {
            close(device);
            return static_cast<std::int64_t>(key.input_event_sec) * Second +
                   static_cast<std::int64_t>(key.input_event_usec) * 1000;
        }
    std::perror(keyboard);
    return -1;
}

// Waits until done, up to the hang bound from start (monotonic); how long from start, as printed:
// "12.3 ms", or "not within 10 s".
std::string Within(std::int64_t start, const std::function<bool()>& done, bool& met) {
    while (!(met = done()) && ClockNs(CLOCK_MONOTONIC) < start + HangBound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    met = met || done();
    if (!met)
        return "not within " + std::to_string(HangBound / Second) + " s";
    return Ms(static_cast<double>(ClockNs(CLOCK_MONOTONIC) - start) / 1e6) + " ms";
}

// heard_probe enter-to-stop KEYBOARD PROGRAM | enter-to-tick KEYBOARD PORT_LOG | close-time PROGRAM
int TimeOf(const std::string& mode, const char* what, const char* program) {
    bool met = false;
    if (mode == "close-time") {
        const std::int64_t start = ClockNs(CLOCK_MONOTONIC);
        if (kill(std::atoi(program), SIGTERM) != 0) {
            std::perror("heard_probe: kill");
            return 2;
        }
        const std::string took = Within(
            start, [&] { return Ended(program); }, met);
        std::printf("close %s after SIGTERM\n", took.c_str());
        return met ? 0 : 1;
    }
    if (mode == "enter-to-stop" && !HasChildren(program)) {
        std::fprintf(stderr, "heard_probe: program %s has no run (no guard of its port)\n", program);
        return 2;
    }
    const std::size_t ticked = mode == "enter-to-tick" ? Edges(program, 0).size() : 0;
    const std::int64_t pressed = NextEnter(what);
    if (pressed < 0)
        return 2;
    if (mode == "enter-to-stop") {
        const std::string took = Within(
            pressed, [&] { return !HasChildren(program); }, met);
        std::printf("Stop %s after Enter\n", took.c_str());
        return met ? 0 : 1;
    }
    std::vector<std::int64_t> edges;
    const std::string took = Within(
        pressed,
        [&] {
            edges = Edges(program, 0);
            return edges.size() > ticked;
        },
        met);
    std::printf("first tick %s after Enter", took.c_str());
    if (met)
        std::printf(" (%s ms after its second)",
                    Ms(static_cast<double>(edges[ticked] % Second) / 1e6).c_str());
    std::printf("\n");
    return met ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "step-clock")
        return StepClock(argv[2]);
    if (argc == 4 && (std::string(argv[1]) == "enter-to-stop" || std::string(argv[1]) == "enter-to-tick"))
        return TimeOf(argv[1], argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "close-time")
        return TimeOf(argv[1], nullptr, argv[2]);
    if ((argc != 6 && argc != 8) || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: heard_probe ROUTE TICKS PORT_LOG DEVICES NEAR_SIDE [AFTER EVENT]\n"
                             "       heard_probe step-clock SECONDS\n"
                             "       heard_probe enter-to-stop KEYBOARD PROGRAM\n"
                             "       heard_probe enter-to-tick KEYBOARD PORT_LOG\n"
                             "       heard_probe close-time PROGRAM\n");
        return 2;
    }
    const std::string route = argv[1];
    const auto ticks = static_cast<std::size_t>(std::atoi(argv[2]));
    const char* log = argv[3];
    const bool event = argc == 8;
    const auto after = event ? static_cast<std::size_t>(std::atoi(argv[6])) : ticks;
    // AFTER@MS: the event starts MS ms past the second of tick AFTER.
    const char* at = event ? std::strchr(argv[6], '@') : nullptr;
    const std::int64_t phase = at ? std::atoll(at + 1) * 1000000 : 0;
    // An event after the last tick ends the run (the window closed): nothing may sound after it.
    const bool ending = event && after == ticks;
    if (event && !ending && after + SettlingTicks >= ticks) {
        std::fprintf(stderr, "heard_probe: no ticks left after the event and the %zu it may take\n",
                     SettlingTicks);
        return 2;
    }

    const LoopbackCapture::Layout layout = NearSide(argv[5]);
    std::vector<std::unique_ptr<LoopbackCapture>> captures;
    const std::vector<std::string> devices = Split(argv[4]);
    for (const std::string& device : devices) {
        captures.push_back(
            std::make_unique<LoopbackCapture>(device.c_str(), SND_PCM_TSTAMP_TYPE_MONOTONIC, layout));
        if (!captures.back()->Error().empty()) {
            std::fprintf(stderr, "heard_probe: %s: %s\n", device.c_str(), captures.back()->Error().c_str());
            return 2;
        }
    }
    // Only seconds whose whole window the recording covers.
    const std::int64_t firstSecond = (WallClockNs() + LookBefore) / Second * Second + Second;
    std::int64_t offsetBefore = WallOffsetNs();
    std::int64_t offsetAfter = offsetBefore;
    std::int64_t eventStart = 0; // on the monotonic clock, as the recording
    std::int64_t eventEnd = 0;
    std::printf("listening\n");
    std::fflush(stdout);

    std::vector<std::int64_t> edges;
    auto lastChange = std::chrono::steady_clock::now();
    for (;;) {
        const std::vector<std::int64_t> seen = Edges(log, firstSecond);
        if (seen.size() != edges.size())
            lastChange = std::chrono::steady_clock::now();
        edges = seen;
        const std::int64_t eventAt = edges.size() >= after ? edges[after - 1] / Second * Second + phase : 0;
        if (event && eventStart == 0 && edges.size() >= after && WallClockNs() < eventAt &&
            eventAt - WallClockNs() < Second / 10) {
            // The last stretch to the event's moment exactly, not to the next look at the log.
            std::this_thread::sleep_for(std::chrono::nanoseconds(eventAt - WallClockNs()));
        }
        if (event && eventStart == 0 && edges.size() >= after && WallClockNs() >= eventAt) {
            offsetBefore = WallOffsetNs();
            eventStart = ClockNs(CLOCK_MONOTONIC);
            const int status = std::system(argv[7]);
            eventEnd = ClockNs(CLOCK_MONOTONIC);
            offsetAfter = WallOffsetNs();
            std::printf(
                "# the event, after tick %zu: %s: %.1f ms, exit status %d, ended %lld ms past a second; "
                "the clock moved %+.3f s\n",
                after, argv[7], static_cast<double>(eventEnd - eventStart) / 1e6, status,
                static_cast<long long>((eventEnd + offsetAfter) % Second / 1000000),
                static_cast<double>(offsetAfter - offsetBefore) / 1e9);
            lastChange = std::chrono::steady_clock::now();
            continue;
        }
        if (ending) {
            // Through the next second and its window, for a tone scheduled for it.
            if (eventEnd != 0 && ClockNs(CLOCK_MONOTONIC) > eventEnd + Second + LookAfter + Settle)
                break;
        } else if (edges.size() >= ticks &&
                   WallClockNs() > edges[ticks - 1] / Second * Second + LookAfter + Settle) {
            break;
        }
        if (std::chrono::steady_clock::now() - lastChange > NoTickFor) {
            std::fprintf(stderr, "heard_probe: no tick for %lld s, after %zu of %zu\n",
                         static_cast<long long>(NoTickFor.count()), edges.size(), ticks);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The tones of every card, in order, each device's times turned into the wall clock's.
    std::vector<std::int64_t> tones;
    std::size_t sounds = 0;
    std::string perDevice;
    for (std::size_t d = 0; d < captures.size(); ++d) {
        const auto& capture = captures[d];
        const std::vector<std::int64_t> starts = capture->Stop();
        if (!capture->Error().empty()) {
            std::fprintf(stderr, "heard_probe: %s\n", capture->Error().c_str());
            return 2;
        }
        sounds += starts.size();
        std::vector<heard::Sound> deviceSounds;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const std::int64_t offset = event && starts[i] >= eventStart ? offsetAfter : offsetBefore;
            deviceSounds.push_back({starts[i] + offset, capture->Ends()[i] + offset});
        }
        const std::vector<std::int64_t> deviceTones = heard::Tones(deviceSounds);
        tones.insert(tones.end(), deviceTones.begin(), deviceTones.end());
        if (captures.size() > 1)
            perDevice +=
                (perDevice.empty() ? "" : ", ") + devices[d] + " " + std::to_string(deviceTones.size());
        if (capture->Overruns() > 0)
            std::printf("# the recording fell behind %d times and started again\n", capture->Overruns());
        if (capture->Outliers() > 0)
            std::printf(
                "# the recording: %d of its statuses put it 20 ms or more before the others; not used\n",
                capture->Outliers());
    }
    std::sort(tones.begin(), tones.end());
    heard::SayRecording(sounds, tones.size(), perDevice);

    heard::Run run;
    run.route = route;
    run.limitMs = LimitMs(route);
    // A run that stalled counts the ticks that came; its exit status fails it.
    run.ticks = std::min(edges.size(), ticks);
    run.strays = true;
    if (event)
        run.event = heard::Event{after, ending, eventStart + offsetAfter, eventEnd + offsetAfter};
    const heard::Heard result = heard::Report(run, edges, tones);
    if (ending)
        return result.heard == result.judged && result.strays == 0 && result.ticksAfter == 0 ? 0 : 1;
    if (event)
        return result.heard == result.judged && result.strays == 0 && edges.size() >= ticks ? 0 : 1;
    return result.heard == ticks && ticks >= EnoughTicks ? 0 : 1;
}
