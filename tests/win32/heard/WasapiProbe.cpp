// What the WASAPI device's own reports are worth: plays a tone at each of the next seconds where
// the device's delay and its performance-counter stamp say that second will sound, and nothing
// else. Heard against the true second, the figure is the error of the endpoint's reports alone
// (IAudioClock::GetPosition and its QPC position), without the worker, the edge or the schedule.
//
//   wasapi_probe TICKS LOG
//       Prints the stream's layout once it runs, the status the first tone was placed by, and at
//       the end how the endpoint's position moved:
//       # the first tone placed by: delay 12000 frames, stamp 0.0 ms old, writable 480
//       # the endpoint's position: moved 1200 times, by 480 frames 1190 times; its counter time
//       0.00 ms (median) before the status was read
//       and ends a second after the last of TICKS seconds, each with one 60 ms tone of 1000 Hz.
//       LOG gets a line for each of those seconds as the stand-in port library logs a rising
//       edge ("888 1 <100 ns units since 1601>"), so that the same matching hears them. Exit code
//       0, or 2 where the device cannot be opened.

#include "ServiceClocks.h"
#include "WasapiToneDevice.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr std::int64_t Second = 1000000000;
constexpr std::int64_t UnixEpochAsFiletime = 116444736000000000LL; // in 100 ns units

// How the endpoint's position moves: the steps it moves by, and how old each report's counter
// time is when the status has been read.
struct PositionSteps {
    std::int64_t last = -1;
    std::map<std::int64_t, int> steps;
    std::vector<double> agesMs;

    void Add(std::int64_t played, std::int64_t stampNs, std::int64_t readNs) {
        if (last >= 0 && played != last)
            ++steps[played - last];
        last = played;
        agesMs.push_back(static_cast<double>(readNs - stampNs) / 1e6);
    }
    void Print() {
        if (steps.empty() || agesMs.empty())
            return;
        const auto most = std::max_element(steps.begin(), steps.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        int moves = 0;
        for (const auto& step : steps)
            moves += step.second;
        std::sort(agesMs.begin(), agesMs.end());
        std::printf("# the endpoint's position: moved %d times, by %lld frames %d times; its counter time "
                    "%.2f ms (median) before the status was read\n",
                    moves, static_cast<long long>(most->first), most->second, agesMs[agesMs.size() / 2]);
    }
};

} // namespace

int main(int argc, char** argv) {
    const int ticks = argc == 3 ? std::atoi(argv[1]) : 0;
    if (ticks < 1) {
        std::fprintf(stderr, "usage: wasapi_probe TICKS LOG\n");
        return 2;
    }
    std::FILE* log = std::fopen(argv[2], "w");
    if (!log) {
        std::fprintf(stderr, "wasapi_probe: cannot write %s\n", argv[2]);
        return 2;
    }
    std::string error;
    const auto device = sys::win32::OpenWasapiToneDevice(error);
    if (!device) {
        std::fprintf(stderr, "wasapi_probe: %s\n", error.c_str());
        return 2;
    }
    const unsigned rate = device->Rate();
    std::vector<std::int16_t> tone(rate * 60 / 1000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(12000 * std::sin(2 * 3.14159265358979 * 1000 * i / rate));
    std::vector<std::int16_t> stream(static_cast<std::size_t>(device->BufferFrames()));

    std::int64_t written = 0;
    PositionSteps position;
    std::int64_t nextSecond = (sys::win32::ReadClocks().realtimeNs / Second + 2) * Second; // wall clock
    int placed = 0;
    bool said = false;
    std::int64_t toneAt = -1;      // the stream frame of the tone's first sample
    std::int64_t endCounterNs = 0; // a second after the last tone's second
    while (placed < ticks || sys::win32::CounterNs() < endCounterNs) {
        const sys::DeviceStatus status = device->Status();
        if (status.broken) {
            std::fprintf(stderr, "wasapi_probe: the stream broke\n");
            if (!device->Restart())
                return 2;
            written = 0;
            toneAt = -1;
            position.last = -1;
            continue;
        }
        const sys::Clocks now = sys::win32::ReadClocks();
        if (status.timed)
            position.Add(written - status.delay, status.stampNs, now.monotonicNs);
        if (status.timed && toneAt < 0 && placed < ticks) {
            // The frame that sounds at stampNs is written - delay; the second lies that much further.
            const std::int64_t secondCounterNs = now.monotonicNs + (nextSecond - now.realtimeNs);
            const std::int64_t frame =
                written - status.delay +
                (secondCounterNs - status.stampNs) * static_cast<std::int64_t>(rate) / Second;
            if (frame > written) {
                toneAt = frame;
                if (placed == 0)
                    std::printf(
                        "# the first tone placed by: delay %ld frames, stamp %.1f ms old, writable %ld\n",
                        status.delay, static_cast<double>(now.monotonicNs - status.stampNs) / 1e6,
                        status.writable);
                std::fprintf(log, "888 1 %lld\n",
                             static_cast<long long>(nextSecond / 100 + UnixEpochAsFiletime));
                std::fflush(log);
            }
            endCounterNs = secondCounterNs + Second;
            nextSecond += Second;
            ++placed;
        }
        // Silence, and the tone where it falls.
        const long room = status.writable;
        for (long i = 0; i < room; ++i) {
            const std::int64_t frame = written + i;
            stream[static_cast<std::size_t>(i)] =
                toneAt >= 0 && frame >= toneAt && frame < toneAt + static_cast<std::int64_t>(tone.size())
                    ? tone[static_cast<std::size_t>(frame - toneAt)]
                    : 0;
        }
        const long n = room > 0 ? device->Write(stream.data(), room) : 0;
        if (n > 0)
            written += n;
        if (toneAt >= 0 && written >= toneAt + static_cast<std::int64_t>(tone.size()))
            toneAt = -1;
        if (!said && n > 0) {
            std::printf("# the stream runs: %u Hz, a buffer of %ld frames, periods of %ld\n", rate,
                        device->BufferFrames(), device->PeriodFrames());
            said = true;
        }
        std::fflush(stdout);
        Sleep(5);
    }
    position.Print();
    std::fclose(log);
    return 0;
}
