#include "AlsaToneDevice.h"

#include "ToneStream.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

namespace sys {

namespace {

// An ALSA PCM as it was set up.
struct Pcm {
    snd_pcm_t* pcm = nullptr;
    unsigned rate = 0;
    long buffer = 0;
    long period = 0;
};

class AlsaToneDevice final : public ToneDevice {
  public:
    AlsaToneDevice(std::string name, const Pcm& pcm) : name_(std::move(name)), pcm_(pcm) {}
    ~AlsaToneDevice() override;

    unsigned Rate() const override { return pcm_.rate; }
    long BufferFrames() const override { return pcm_.buffer; }
    long PeriodFrames() const override { return pcm_.period; }
    DeviceStatus Status() override;
    long Write(const std::int16_t* frames, long count) override;
    long Rewind(long frames) override;
    bool Restart() override;

  private:
    const std::string name_;
    Pcm pcm_;
    bool rewinds_ = true; // whether what the device says it took back is really gone
};

// At least three periods a buffer: dmix puts the start of a stream of two periods or fewer on the
// card's next period boundary.
constexpr unsigned MinPeriods = 3;

// The rate comes out as the device takes it: a plug device converts from 48 kHz, a raw card that
// runs at 44.1 kHz takes that. The tones are made at whichever it is.
int Configure(snd_pcm_t* pcm, Pcm& handle, std::string& why) {
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    unsigned rate = WantedRate;
    unsigned periods = MinPeriods;
    unsigned periodUs = StreamPeriodUs;
    unsigned bufferUs = StreamBufferUs;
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
        (error = snd_pcm_hw_params_set_buffer_time_near(pcm, params, &bufferUs, nullptr)) < 0 ||
        (error = snd_pcm_hw_params(pcm, params)) < 0)
        return error;
    unsigned numerator = 0;
    unsigned denominator = 0;
    if ((error = snd_pcm_hw_params_get_rate_numden(params, &numerator, &denominator)) < 0)
        return error;
    if (denominator != 1 || numerator == 0) {
        why = "it plays " + std::to_string(static_cast<double>(numerator) / denominator) +
              " frames a second, not a whole number";
        return -EINVAL;
    }
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    if ((error = snd_pcm_get_params(pcm, &buffer, &period)) < 0)
        return error;
    handle.rate = numerator;
    handle.buffer = static_cast<long>(buffer);
    handle.period = static_cast<long>(period);

    // Timestamps on the monotonic clock, taken with each status, which the tone service reads the
    // device's position by; the stream starts with its first period.
    snd_pcm_sw_params_t* software = nullptr;
    snd_pcm_sw_params_alloca(&software);
    if ((error = snd_pcm_sw_params_current(pcm, software)) < 0 ||
        (error = snd_pcm_sw_params_set_tstamp_mode(pcm, software, SND_PCM_TSTAMP_ENABLE)) < 0 ||
        (error = snd_pcm_sw_params_set_tstamp_type(pcm, software, SND_PCM_TSTAMP_TYPE_MONOTONIC)) < 0 ||
        (error = snd_pcm_sw_params_set_start_threshold(pcm, software, period)) < 0 ||
        (error = snd_pcm_sw_params(pcm, software)) < 0)
        return error;
    return 0;
}

// Opens and sets up the device; a negative ALSA error, or -EINVAL with the reason in `why`.
int Open(const std::string& name, Pcm& handle, std::string& why) {
    int error = snd_pcm_open(&handle.pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0)
        return error;
    error = Configure(handle.pcm, handle, why);
    if (error < 0) {
        snd_pcm_close(handle.pcm);
        handle.pcm = nullptr;
    }
    return error;
}

std::string StringIn(snd_config_t* definition, const char* key) {
    snd_config_t* entry = nullptr;
    const char* value = nullptr;
    if (snd_config_search(definition, key, &entry) < 0 || snd_config_get_string(entry, &value) < 0 || !value)
        return {};
    return value;
}

} // namespace

// The plugin's delay is PulseAudio's estimate of the stream's position, which its client library
// moves on at a rate of its own between the server's reports: under emulation that rate was off by
// up to 0.6 % for a stream's first ten seconds or more, and tones scheduled by it came up to 20 ms
// early. The server's own reports, each with its timestamp, are had only from PulseAudio's library.
bool PlaysThroughPulseAudio(const char* name, std::string& server, std::string& sink) {
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0)
        return false;
    snd_config_t* definition = nullptr;
    bool pulse = false;
    if (snd_config_search_definition(top, "pcm", name, &definition) >= 0) {
        pulse = StringIn(definition, "type") == "pulse";
        server = StringIn(definition, "server");
        sink = StringIn(definition, "device");
        snd_config_delete(definition);
    }
    snd_config_unref(top);
    return pulse;
}

std::unique_ptr<ToneDevice> OpenAlsaToneDevice(const char* name, std::string& error) {
    Pcm pcm;
    std::string why;
    const int code = Open(name, pcm, why);
    if (code < 0) {
        error = why.empty() ? snd_strerror(code) : why;
        return nullptr;
    }
    return std::make_unique<AlsaToneDevice>(name, pcm);
}

AlsaToneDevice::~AlsaToneDevice() {
    if (pcm_.pcm) {
        snd_pcm_drop(pcm_.pcm);
        snd_pcm_close(pcm_.pcm);
    }
}

// The state is asked first: a status asks a sound server's plugin for the delay, and PulseAudio's
// waits for it until the server plays, which it does only once the stream is running and full.
DeviceStatus AlsaToneDevice::Status() {
    DeviceStatus result;
    if (!pcm_.pcm) {
        result.broken = true;
        return result;
    }
    const snd_pcm_state_t state = snd_pcm_state(pcm_.pcm);
    if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED) {
        result.broken = true;
        return result;
    }
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.pcm);
    if (avail == -EPIPE || avail == -ESTRPIPE) {
        result.broken = true;
        return result;
    }
    result.writable = avail < 0 ? 0 : static_cast<long>(avail);
    if (state != SND_PCM_STATE_RUNNING)
        return result;
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    if (snd_pcm_status(pcm_.pcm, status) < 0 || snd_pcm_status_get_state(status) != SND_PCM_STATE_RUNNING)
        return result;
    snd_htimestamp_t stamp{};
    snd_pcm_status_get_htstamp(status, &stamp);
    result.delay = static_cast<long>(snd_pcm_status_get_delay(status));
    result.stampNs = static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
    const long longest = pcm_.buffer + static_cast<long>(pcm_.rate * LongestServerDelayMs / 1000);
    result.timed = result.stampNs != 0 && result.delay >= 0 && result.delay <= longest;
    return result;
}

long AlsaToneDevice::Write(const std::int16_t* frames, long count) {
    if (!pcm_.pcm)
        return -EBADFD;
    const snd_pcm_sframes_t taken = snd_pcm_writei(pcm_.pcm, frames, static_cast<snd_pcm_uframes_t>(count));
    if (taken == -EAGAIN)
        return 0;
    return static_cast<long>(taken);
}

// Some devices take frames back that they have handed on already: PulseAudio's plugin has passed
// every frame written to the server, which plays them all, whatever the library's pointers say.
// A rewind is believed only where the delay shrinks with it; else the pointer goes forward again,
// and that device is not asked again.
long AlsaToneDevice::Rewind(long frames) {
    if (!pcm_.pcm || !rewinds_)
        return 0;
    const snd_pcm_sframes_t possible = snd_pcm_rewindable(pcm_.pcm);
    snd_pcm_sframes_t before = 0;
    if (possible <= 0 || snd_pcm_delay(pcm_.pcm, &before) < 0)
        return 0;
    const snd_pcm_sframes_t rewound =
        snd_pcm_rewind(pcm_.pcm, static_cast<snd_pcm_uframes_t>(std::min<long>(frames, possible)));
    if (rewound <= 0)
        return 0;
    snd_pcm_sframes_t after = 0;
    if (snd_pcm_delay(pcm_.pcm, &after) == 0 && before - after >= rewound / 2)
        return static_cast<long>(rewound);
    snd_pcm_forward(pcm_.pcm, static_cast<snd_pcm_uframes_t>(rewound));
    rewinds_ = false;
    return 0;
}

// A stream that will not be prepared again (its sound server restarted, say) is opened anew, as
// long as it comes back at the rate the tones were made for.
bool AlsaToneDevice::Restart() {
    if (pcm_.pcm) {
        snd_pcm_drop(pcm_.pcm);
        if (snd_pcm_prepare(pcm_.pcm) == 0)
            return true;
        snd_pcm_close(pcm_.pcm);
        pcm_.pcm = nullptr;
    }
    Pcm fresh;
    std::string why;
    if (Open(name_, fresh, why) < 0)
        return false;
    if (fresh.rate != pcm_.rate) {
        snd_pcm_close(fresh.pcm);
        return false;
    }
    pcm_ = fresh;
    return true;
}

} // namespace sys
