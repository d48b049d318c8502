#include "LoopbackCapture.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr unsigned Channels = 2;
constexpr snd_pcm_uframes_t PeriodFrames = 1024;
constexpr snd_pcm_uframes_t BufferFrames = 16384;
constexpr std::uint64_t SilenceBeforeTone = 48000 / 50; // 20 ms
constexpr auto PollEvery = std::chrono::milliseconds(1);

std::string Failure(const char* what, int error) {
    return std::string(what) + ": " + snd_strerror(error);
}

} // namespace

LoopbackCapture::LoopbackCapture(const char* device) {
    int error = snd_pcm_open(&pcm_, device, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (error < 0) {
        pcm_ = nullptr;
        error_ = Failure(device, error);
        return;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_uframes_t period = PeriodFrames;
    snd_pcm_uframes_t buffer = BufferFrames;
    if ((error = snd_pcm_hw_params_any(pcm_, hw)) < 0 ||
        (error = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (error = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE)) < 0 ||
        (error = snd_pcm_hw_params_set_channels(pcm_, hw, Channels)) < 0 ||
        (error = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate_, nullptr)) < 0 ||
        (error = snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr)) < 0 ||
        (error = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer)) < 0 ||
        (error = snd_pcm_hw_params(pcm_, hw)) < 0) {
        error_ = Failure("capture parameters", error);
        return;
    }
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((error = snd_pcm_sw_params_current(pcm_, sw)) < 0 ||
        (error = snd_pcm_sw_params_set_tstamp_mode(pcm_, sw, SND_PCM_TSTAMP_ENABLE)) < 0 ||
        (error = snd_pcm_sw_params_set_tstamp_type(pcm_, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC)) < 0 ||
        (error = snd_pcm_sw_params(pcm_, sw)) < 0 || (error = snd_pcm_start(pcm_)) < 0) {
        error_ = Failure("capture start", error);
        return;
    }
    thread_ = std::thread(&LoopbackCapture::Record, this);
}

LoopbackCapture::~LoopbackCapture() {
    Stop();
    if (pcm_)
        snd_pcm_close(pcm_);
}

std::vector<std::int64_t> LoopbackCapture::Stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    std::vector<std::int64_t> times;
    for (std::uint64_t frame : onsets_)
        times.push_back(static_cast<std::int64_t>(originNs_ + static_cast<double>(frame) * 1e9 / rate_));
    return times;
}

void LoopbackCapture::Record() {
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    std::vector<std::int16_t> samples(BufferFrames * Channels);
    while (!stop_) {
        if (snd_pcm_status(pcm_, status) < 0) {
            error_ = "capture status failed";
            return;
        }
        if (snd_pcm_status_get_state(status) != SND_PCM_STATE_RUNNING) {
            error_ = "the capture stopped (it overran or the card went away)";
            return;
        }
        snd_htimestamp_t stamp{};
        snd_pcm_status_get_htstamp(status, &stamp);
        const snd_pcm_uframes_t avail = snd_pcm_status_get_avail(status);
        const double stampNs = static_cast<double>(stamp.tv_sec) * 1e9 + static_cast<double>(stamp.tv_nsec);
        originNs_ = std::min(originNs_, stampNs - static_cast<double>(framesRead_ + avail) * 1e9 / rate_);
        const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, samples.data(), std::min(avail, BufferFrames));
        if (n > 0) {
            Scan(samples.data(), static_cast<std::size_t>(n));
            framesRead_ += static_cast<std::uint64_t>(n);
        }
        std::this_thread::sleep_for(PollEvery);
    }
}

void LoopbackCapture::Scan(const std::int16_t* frames, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const bool silent = frames[i * Channels] == 0 && frames[i * Channels + 1] == 0;
        if (silent) {
            ++silentFrames_;
            continue;
        }
        if (silentFrames_ >= SilenceBeforeTone)
            onsets_.push_back(framesRead_ + i);
        silentFrames_ = 0;
    }
}
