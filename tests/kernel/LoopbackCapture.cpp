#include "LoopbackCapture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

constexpr unsigned Channels = 2;
constexpr snd_pcm_uframes_t PeriodFrames = 1024;
constexpr snd_pcm_uframes_t BufferFrames = 65536; // over a second: room for a stalled guest
constexpr unsigned SilenceBeforeToneMs = 20;
// Silence as a sound server may leave it: a sample or two from zero after its conversions.
constexpr int SilentBelow = 3;
constexpr auto PollEvery = std::chrono::milliseconds(1);

std::string Failure(const char* what, int error) {
    return std::string(what) + ": " + snd_strerror(error);
}

} // namespace

LoopbackCapture::LoopbackCapture(const char* device, snd_pcm_tstamp_type_t clock) {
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
        (error = snd_pcm_hw_params_set_rate_resample(pcm_, hw, 0)) < 0 ||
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
        (error = snd_pcm_sw_params_set_tstamp_type(pcm_, sw, clock)) < 0 ||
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
    return times_;
}

void LoopbackCapture::EndStretch() {
    for (std::uint64_t frame : onsets_)
        times_.push_back(static_cast<std::int64_t>(originNs_ + static_cast<double>(frame) * 1e9 / rate_));
    onsets_.clear();
    framesRead_ = 0;
    silentFrames_ = 0; // what came before the gap is unknown: no onset until silence was heard again
    originNs_ = 1e30;
}

void LoopbackCapture::Record() {
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    std::vector<std::int16_t> samples(BufferFrames * Channels);
    while (!stop_) {
        if (snd_pcm_status(pcm_, status) < 0) {
            error_ = "capture status failed";
            break;
        }
        const snd_pcm_state_t state = snd_pcm_status_get_state(status);
        if (state == SND_PCM_STATE_XRUN) {
            // Fell behind (a busy host can stall the guest): a new stretch, with a new origin.
            ++overruns_;
            EndStretch();
            if (snd_pcm_prepare(pcm_) < 0 || snd_pcm_start(pcm_) < 0) {
                error_ = "the capture could not start again after an overrun";
                break;
            }
            continue;
        }
        if (state != SND_PCM_STATE_RUNNING) {
            error_ = std::string("the capture stopped: ") + snd_pcm_state_name(state);
            break;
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
    EndStretch();
}

void LoopbackCapture::Scan(const std::int16_t* frames, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const bool silent =
            std::abs(frames[i * Channels]) < SilentBelow && std::abs(frames[i * Channels + 1]) < SilentBelow;
        if (silent) {
            ++silentFrames_;
            continue;
        }
        if (silentFrames_ >= std::uint64_t{rate_} * SilenceBeforeToneMs / 1000)
            onsets_.push_back(framesRead_ + i);
        silentFrames_ = 0;
    }
}
