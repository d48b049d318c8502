#include "Beeper.h"

#include "MonotonicDeadline.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

namespace sys {

namespace {

constexpr unsigned SampleRate = 48000;
constexpr unsigned DeviceLatencyUs = 30000;
constexpr unsigned FadeFrames = SampleRate / 1000 * 2; // 2 ms in and out, so that tones do not click
constexpr double Amplitude = 0.3 * 32767;
constexpr long MaxDrainMs = 200;
const char* const DeviceName = "default";

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void FillTone(std::vector<std::int16_t>& samples, unsigned hz, std::size_t frames) {
    samples.resize(frames);
    const double step = 2 * M_PI * hz / SampleRate;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t edge = std::min(i, frames - 1 - i);
        const double fade = edge < FadeFrames ? static_cast<double>(edge) / FadeFrames : 1.0;
        samples[i] = static_cast<std::int16_t>(Amplitude * fade * std::sin(step * static_cast<double>(i)));
    }
}

} // namespace

struct Beeper::Device {
    snd_pcm_t* pcm;
    std::vector<std::int16_t> samples;

    // Queues as much of the tone as the device takes before the deadline; never blocks past it.
    void Queue(const timespec& deadline) {
        std::size_t written = 0;
        while (written < samples.size()) {
            const snd_pcm_sframes_t n =
                snd_pcm_writei(pcm, samples.data() + written, samples.size() - written);
            if (n >= 0) {
                written += static_cast<std::size_t>(n);
                if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED)
                    snd_pcm_start(pcm);
                continue;
            }
            if (n == -EPIPE || n == -ESTRPIPE) { // the device ran dry between ticks
                if (snd_pcm_prepare(pcm) < 0)
                    return;
                continue;
            }
            const long left = MillisecondsUntil(deadline);
            if (n != -EAGAIN || left <= 0)
                return;
            snd_pcm_wait(pcm, static_cast<int>(left));
        }
    }
};

Beeper::Beeper() : device_(nullptr) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&IgnoreAlsaMessage); });

    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, DeviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error == 0) {
        error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SampleRate, 1,
                                   DeviceLatencyUs);
        if (error < 0)
            snd_pcm_close(pcm);
    }
    if (error < 0) {
        std::fprintf(stderr, "orvantic: no sound from ALSA device \"%s\": %s; the ticks keep their timing\n",
                     DeviceName, snd_strerror(error));
        return;
    }
    device_ = new Device{pcm, {}};
}

Beeper::~Beeper() {
    if (!device_)
        return;
    // Let the last tone finish, within reason, then let the device go.
    snd_pcm_sframes_t pending = 0;
    if (snd_pcm_delay(device_->pcm, &pending) == 0 && pending > 0) {
        const long ms = std::min<long>(MaxDrainMs, pending * 1000L / SampleRate);
        SleepUntil(MonotonicAfter(static_cast<unsigned>(ms)));
    }
    snd_pcm_drop(device_->pcm);
    snd_pcm_close(device_->pcm);
    delete device_;
}

void Beeper::Play(unsigned hz, unsigned milliseconds) noexcept {
    const timespec deadline = MonotonicAfter(milliseconds);
    if (device_) {
        try {
            FillTone(device_->samples, hz, static_cast<std::size_t>(SampleRate) * milliseconds / 1000);
            device_->Queue(deadline);
        } catch (...) {
            // Out of memory for the samples: this tone stays silent but keeps its length.
        }
    }
    FinishAt(deadline);
}

} // namespace sys
