// The program's own tone code on a real sound driver, inside a guest: each tick raises D0 through
// the program's own Acquire, plays the second's tone through ALSA's "default" and lowers D0, on
// each change of the wall clock's second, as the worker does.
//
//   sound_probe TICKS [--capture DEVICE] [--dma CARD]
//       --capture: records DEVICE, the far side of the loopback card "default" plays into, and
//       reports how long after each edge its tone was heard. Prints one line per tick, then
//       beeper_buffer=3072 beeper_period=1024 handed_ms=0.04/0.05/0.09 heard_ms=1.1/2.0/2.9
//       unheard=0 late=0 (min/median/max; unheard: ticks with no tone from 20 ms before their edge
//       to half a second after it; late: ticks heard more than 5 ms after their edge). How late is
//       a figure to read, not a verdict: a busy host stalls the guest.
//       --dma: where the DMA of CARD's first playback stream stood (its hw_ptr) at each tone's
//       first write, and how far into the card's period.
// handed: from the edge to the first samples of the tone that ALSA took (the snd_pcm_writei call).

#include "Beeper.h"
#include "LoopbackCapture.h"
#include "PortAccess.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr short DataRegister = 0x378;
constexpr double LateMs = 5.0;

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The tick of the wall clock's next second, as the worker tells the tone service of it.
sys::Tick NextSecondTick() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t next = now.tv_sec + 1;
    tm local{};
    localtime_r(&next, &local);
    return {{static_cast<std::uint16_t>(local.tm_hour), static_cast<std::uint16_t>(local.tm_min),
             static_cast<std::uint16_t>(local.tm_sec), 0},
            {{1000, 60}},
            1};
}

// Returns on the first reading of the wall clock in a new second.
void WaitForNextSecond() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t second = now.tv_sec;
    timespec nap{0, std::max(0L, 999000000L - now.tv_nsec)};
    nanosleep(&nap, nullptr);
    do
        clock_gettime(CLOCK_REALTIME, &now);
    while (now.tv_sec == second);
}

// The value of one "name: value" line of a file under /proc/asound.
long ProcField(const std::string& path, const std::string& name) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        if (line.compare(0, name.size(), name) == 0 && line.find(':') != std::string::npos)
            return std::atol(line.c_str() + line.find(':') + 1);
    return -1;
}

// What the tone code's first write of each tone found; filled by the snd_pcm_writei wrapper.
struct FirstWrite {
    bool armed = false;
    std::int64_t ns = 0;
    long dmaFrame = -1;
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
};
FirstWrite firstWrite;
// Set by the tone code's first write through ALSA: its stream is open.
std::atomic<bool> streaming{false};
std::string dmaStatus; // the card's /proc status file, if asked for

std::string Spread(std::vector<double> values) {
    if (values.empty())
        return "-";
    std::sort(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f/%.2f/%.2f", values.front(), values[values.size() / 2],
                  values.back());
    return text;
}

} // namespace

extern "C" snd_pcm_sframes_t __real_snd_pcm_writei(snd_pcm_t* pcm, const void* buffer,
                                                   snd_pcm_uframes_t size);

// Every write of the tone code passes here (linked with --wrap).
extern "C" snd_pcm_sframes_t __wrap_snd_pcm_writei(snd_pcm_t* pcm, const void* buffer,
                                                   snd_pcm_uframes_t size) {
    const std::int64_t handed = MonotonicNs();
    const snd_pcm_sframes_t written = __real_snd_pcm_writei(pcm, buffer, size);
    if (written > 0)
        streaming = true;
    if (!firstWrite.armed || written <= 0)
        return written;
    firstWrite.armed = false;
    firstWrite.ns = handed;
    snd_pcm_get_params(pcm, &firstWrite.buffer, &firstWrite.period);
    if (!dmaStatus.empty())
        firstWrite.dmaFrame = ProcField(dmaStatus, "hw_ptr");
    return written;
}

int main(int argc, char** argv) {
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 0;
    const char* captureDevice = nullptr;
    std::string dmaCard;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--capture") == 0)
            captureDevice = argv[i + 1];
        else if (std::strcmp(argv[i], "--dma") == 0)
            dmaCard = argv[i + 1];
    }
    if (ticks < 1) {
        std::fprintf(stderr, "usage: sound_probe TICKS [--capture DEVICE] [--dma CARD]\n");
        return 2;
    }
    const std::string dmaFolder = "/proc/asound/" + dmaCard + "/pcm0p/sub0/";
    if (!dmaCard.empty())
        dmaStatus = dmaFolder + "status";

    const PortAccess port = Acquire();
    if (!port.Available())
        return 1;
    // Opened first, as in the program; the capture then takes the card's settings. The tone
    // service opens its device on a thread of its own: its first write says it has (a sound
    // server's stream writes through the server instead, and the server holds the card anyway).
    sys::Beeper beeper;
    for (int ms = 0; ms < 2000 && !streaming; ++ms) {
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    std::unique_ptr<LoopbackCapture> capture;
    if (captureDevice) {
        capture = std::make_unique<LoopbackCapture>(captureDevice);
        if (!capture->Error().empty()) {
            std::fprintf(stderr, "sound_probe: %s\n", capture->Error().c_str());
            return 1;
        }
    }

    // The ticks begin once the stream has run for a second, as they do in a run: a stream that has
    // just started is not placed on (its first statuses are not to be trusted), and the capture finds
    // where a tone begins only after a stretch of silence.
    WaitForNextSecond();
    std::vector<std::int64_t> edges;
    std::vector<double> handedMs;
    for (int tick = 1; tick <= ticks; ++tick) {
        const sys::Tick next = NextSecondTick();
        beeper.Schedule(next);
        WaitForNextSecond();
        port.Out32(DataRegister, 1);
        const std::int64_t edge = MonotonicNs();
        firstWrite.armed = true;
        beeper.Play(next.Second, next.Tones[0]);
        port.Out32(DataRegister, 0);
        edges.push_back(edge);
        if (!firstWrite.armed)
            handedMs.push_back(static_cast<double>(firstWrite.ns - edge) / 1e6);
        if (!dmaCard.empty()) {
            const long period = ProcField(dmaFolder + "hw_params", "period_size");
            std::printf(
                "# tick %d: handed %.2f ms after the edge; DMA at frame %ld, %ld into its period of %ld\n",
                tick, handedMs.back(), firstWrite.dmaFrame, period > 0 ? firstWrite.dmaFrame % period : -1,
                period);
        }
    }

    std::printf("beeper_buffer=%lu beeper_period=%lu handed_ms=%s", firstWrite.buffer, firstWrite.period,
                Spread(handedMs).c_str());
    if (capture) {
        const std::vector<std::int64_t> onsets = capture->Stop();
        if (!capture->Error().empty())
            std::fprintf(stderr, "sound_probe: %s\n", capture->Error().c_str());
        std::vector<double> heardMs;
        int unheard = 0;
        int late = 0;
        std::string perTick;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            // The first onset from a little before this edge on: the method's resolution may place
            // a prompt tone slightly before it.
            const auto onset = std::find_if(onsets.begin(), onsets.end(),
                                            [&](std::int64_t t) { return t > edges[i] - 20000000; });
            if (onset == onsets.end() || *onset > edges[i] + 500000000) {
                ++unheard;
                perTick += " -";
                continue;
            }
            heardMs.push_back(static_cast<double>(*onset - edges[i]) / 1e6);
            if (heardMs.back() > LateMs)
                ++late;
            char text[32];
            std::snprintf(text, sizeof text, " %.1f (%.2f)", heardMs.back(),
                          i < handedMs.size() ? handedMs[i] : -1.0);
            perTick += text;
        }
        std::printf(
            " heard_ms=%s unheard=%d late=%d\n# heard per tick, ms after the edge (handed to ALSA):%s",
            Spread(heardMs).c_str(), unheard, late, perTick.c_str());
    }
    std::printf("\n");
    return 0;
}
