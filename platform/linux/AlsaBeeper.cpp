#include "Beeper.h"

#include "MonotonicDeadline.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

namespace sys {

namespace {

constexpr unsigned SampleRate = 48000;
// Short periods, since a sound server sizes its own latency by them, and a buffer of more than two:
// dmix starts a stream whose buffer holds only two periods at the card's next period boundary, so
// that each tone would start up to a period late, by a different amount every tick.
constexpr unsigned PeriodUs = 10000;
constexpr unsigned MinPeriods = 3;
constexpr unsigned BufferUs = 40000;
constexpr unsigned FadeFrames = SampleRate / 1000 * 2; // 2 ms in and out, so that tones do not click
constexpr double Amplitude = 0.3 * 32767;
constexpr long MaxDrainMs = 200;
const char* const DeviceName = "default";

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// The sine comes from its two-term recurrence, a multiplication and a subtraction a sample rather
// than a call of std::sin: a tone is made on the tick that first plays it, after the edge.
std::vector<std::int16_t> MakeTone(unsigned hz, std::size_t frames) {
    std::vector<std::int16_t> samples(frames);
    const double step = 2 * M_PI * hz / SampleRate;
    const double twiceCos = 2 * std::cos(step);
    double previous = -std::sin(step);
    double current = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t edge = std::min(i, frames - 1 - i);
        const double fade = edge < FadeFrames ? static_cast<double>(edge) / FadeFrames : 1.0;
        samples[i] = static_cast<std::int16_t>(Amplitude * fade * current);
        const double next = twiceCos * current - previous;
        previous = current;
        current = next;
    }
    return samples;
}

int Configure(snd_pcm_t* pcm) {
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    unsigned rate = SampleRate;
    unsigned periods = MinPeriods;
    unsigned periodUs = PeriodUs;
    unsigned bufferUs = BufferUs;
    int error = 0;
    if ((error = snd_pcm_hw_params_any(pcm, params)) < 0 ||
        (error = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (error = snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S16)) < 0 ||
        (error = snd_pcm_hw_params_set_channels(pcm, params, 1)) < 0 ||
        (error = snd_pcm_hw_params_set_rate_resample(pcm, params, 1)) < 0 ||
        (error = snd_pcm_hw_params_set_rate_near(pcm, params, &rate, nullptr)) < 0)
        return error;
    // A device that cannot hold three periods still plays, with two.
    snd_pcm_hw_params_set_periods_min(pcm, params, &periods, nullptr);
    if ((error = snd_pcm_hw_params_set_period_time_near(pcm, params, &periodUs, nullptr)) < 0 ||
        (error = snd_pcm_hw_params_set_buffer_time_near(pcm, params, &bufferUs, nullptr)) < 0)
        return error;
    return snd_pcm_hw_params(pcm, params);
}

} // namespace

struct Beeper::Device {
    struct Tone {
        unsigned hz;
        std::vector<std::int16_t> samples;
    };

    snd_pcm_t* pcm;
    std::vector<Tone> tones; // each tone is made once, so that only the first tick waits for it

    const std::vector<std::int16_t>& Samples(unsigned hz, std::size_t frames) {
        for (const Tone& tone : tones)
            if (tone.hz == hz && tone.samples.size() == frames)
                return tone.samples;
        tones.push_back({hz, MakeTone(hz, frames)});
        return tones.back().samples;
    }

    // Plays a period of silence twice, each running dry as every tone does, so that the second
    // takes a tone's way: after the device ran dry. The first time through costs more than later
    // ones (the library's code and the device's buffers are touched for the first time): paid
    // here, it stays off the first tick.
    void Rehearse() {
        snd_pcm_uframes_t buffer = 0;
        snd_pcm_uframes_t period = 0;
        if (snd_pcm_get_params(pcm, &buffer, &period) < 0)
            return;
        const std::vector<std::int16_t> silence(period);
        const unsigned periodMs = static_cast<unsigned>(period * 1000 / SampleRate) + 2;
        for (int time = 0; time < 2; ++time) {
            Queue(silence, MonotonicAfter(0));
            SleepUntil(MonotonicAfter(periodMs));
        }
    }

    // Queues as much of the tone as the device takes before the deadline; never blocks past it.
    void Queue(const std::vector<std::int16_t>& samples, const timespec& deadline) {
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
        error = Configure(pcm);
        if (error < 0)
            snd_pcm_close(pcm);
    }
    if (error < 0) {
        std::fprintf(stderr, "orvantic: no sound from ALSA device \"%s\": %s; the ticks keep their timing\n",
                     DeviceName, snd_strerror(error));
        return;
    }
    device_ = new Device{pcm, {}};
    device_->Rehearse();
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
            device_->Queue(device_->Samples(hz, static_cast<std::size_t>(SampleRate) * milliseconds / 1000),
                           deadline);
        } catch (...) {
            // Out of memory for the samples: this tone stays silent but keeps its length.
        }
    }
    FinishAt(deadline);
}

} // namespace sys
