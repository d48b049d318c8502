#include "LoopbackCapture.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr snd_pcm_uframes_t PeriodFrames = 1024;
constexpr snd_pcm_uframes_t BufferFrames = 65536; // over a second: room for a stalled guest
constexpr auto PollEvery = std::chrono::milliseconds(1);
// A bound this far below the stretch's median is no late update of the card's position.
constexpr double FarBelowNs = 20e6;

std::string Failure(const char* what, int error) {
    return std::string(what) + ": " + snd_strerror(error);
}

} // namespace

LoopbackCapture::LoopbackCapture(const char* device, snd_pcm_tstamp_type_t clock, const Layout& layout)
    : layout_(layout), rate_(layout.rate), sounds_(layout.rate) {
    if (layout.format != SND_PCM_FORMAT_S16_LE && layout.format != SND_PCM_FORMAT_S32_LE &&
        layout.format != SND_PCM_FORMAT_FLOAT_LE) {
        error_ = std::string("no reading of ") + snd_pcm_format_name(layout.format) + " samples";
        return;
    }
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
    const snd_pcm_access_t access =
        layout.interleaved ? SND_PCM_ACCESS_RW_INTERLEAVED : SND_PCM_ACCESS_RW_NONINTERLEAVED;
    if ((error = snd_pcm_hw_params_any(pcm_, hw)) < 0 ||
        (error = snd_pcm_hw_params_set_access(pcm_, hw, access)) < 0 ||
        (error = snd_pcm_hw_params_set_format(pcm_, hw, layout.format)) < 0 ||
        (error = snd_pcm_hw_params_set_channels(pcm_, hw, layout.channels)) < 0 ||
        (error = snd_pcm_hw_params_set_rate_resample(pcm_, hw, 0)) < 0 ||
        (error = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate_, nullptr)) < 0 ||
        (error = snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr)) < 0 ||
        (error = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer)) < 0 ||
        (error = snd_pcm_hw_params(pcm_, hw)) < 0) {
        error_ = Failure("capture parameters", error);
        return;
    }
    const std::size_t bytes =
        BufferFrames * static_cast<std::size_t>(snd_pcm_format_physical_width(layout.format) / 8);
    planes_.assign(layout.interleaved ? 1 : layout.channels,
                   std::vector<unsigned char>(bytes * (layout.interleaved ? layout.channels : 1)));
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

// The earliest bound is the closest, as long as it is a true one. Under Debian 13's kernel a
// status now and then puts the recording far earlier than all the others do (one among thousands),
// and every tone with it: bounds far below the rest are set aside, and counted, so that a recording
// says when it needed that.
double LoopbackCapture::Origin() {
    if (bounds_.empty())
        return 0;
    std::vector<double> sorted = bounds_;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                     sorted.end());
    const double median = sorted[sorted.size() / 2];
    double origin = median;
    for (const double bound : bounds_) {
        if (bound < median - FarBelowNs)
            ++outliers_;
        else
            origin = std::min(origin, bound);
    }
    return origin;
}

void LoopbackCapture::EndStretch() {
    const double origin = Origin();
    const auto time = [&](std::uint64_t frame) {
        return static_cast<std::int64_t>(origin + static_cast<double>(frame) * 1e9 / rate_);
    };
    const SoundOnsets::Stretch stretch = sounds_.EndStretch();
    for (std::size_t i = 0; i < stretch.onsets.size(); ++i) {
        times_.push_back(time(stretch.onsets[i]));
        endTimes_.push_back(time(stretch.ends[i]));
    }
    bounds_.clear();
}

void LoopbackCapture::Record() {
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    std::vector<std::int16_t> samples(BufferFrames * 2);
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
        bounds_.push_back(stampNs - static_cast<double>(sounds_.Frames() + avail) * 1e9 / rate_);
        const snd_pcm_sframes_t n = Read(std::min(avail, BufferFrames), samples);
        if (n > 0)
            sounds_.Scan(samples.data(), static_cast<std::size_t>(n));
        std::this_thread::sleep_for(PollEvery);
    }
    EndStretch();
}

snd_pcm_sframes_t LoopbackCapture::Read(snd_pcm_uframes_t frames, std::vector<std::int16_t>& stereo) {
    std::vector<void*> channels;
    for (auto& plane : planes_)
        channels.push_back(plane.data());
    const snd_pcm_sframes_t n = layout_.interleaved ? snd_pcm_readi(pcm_, channels[0], frames)
                                                    : snd_pcm_readn(pcm_, channels.data(), frames);
    const std::size_t width = static_cast<std::size_t>(snd_pcm_format_physical_width(layout_.format) / 8);
    // Channel c of frame i, on a 16-bit scale.
    const auto sample = [&](unsigned c, snd_pcm_sframes_t i) -> std::int16_t {
        const std::size_t index = static_cast<std::size_t>(i);
        const unsigned char* at = layout_.interleaved
                                      ? planes_[0].data() + (index * layout_.channels + c) * width
                                      : planes_[c].data() + index * width;
        if (layout_.format == SND_PCM_FORMAT_S16_LE) {
            std::int16_t value;
            std::memcpy(&value, at, sizeof value);
            return value;
        }
        if (layout_.format == SND_PCM_FORMAT_S32_LE) {
            std::int32_t value;
            std::memcpy(&value, at, sizeof value);
            return static_cast<std::int16_t>(value >> 16);
        }
        float value;
        std::memcpy(&value, at, sizeof value);
        return static_cast<std::int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767);
    };
    const unsigned right = layout_.channels > 1 ? 1 : 0;
    for (snd_pcm_sframes_t i = 0; i < n; ++i) {
        stereo[static_cast<std::size_t>(i) * 2] = sample(0, i);
        stereo[static_cast<std::size_t>(i) * 2 + 1] = sample(right, i);
    }
    return n;
}
