#include "FakeToneDevice.h"

#include <algorithm>

namespace sys {

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
// A tone begins after this much silence: more than a sine's zero crossing, less than a tick's gap.
constexpr std::size_t SilenceFrames = 48;

bool SilentBefore(const std::vector<std::int16_t>& frames) {
    const std::size_t from = frames.size() > SilenceFrames ? frames.size() - SilenceFrames : 0;
    return std::all_of(frames.begin() + static_cast<std::ptrdiff_t>(from), frames.end(),
                       [](std::int16_t f) { return f == 0; });
}

} // namespace

std::int64_t ToneDevice::Handle::Position() const {
    return running ? (nowNs - startNs) * rate / NsPerSecond : 0;
}

std::vector<std::int64_t> ToneDevice::Handle::Onsets() const {
    std::vector<std::int64_t> all = heardNs;
    for (std::int64_t frame : onsets)
        all.push_back(startNs + frame * NsPerSecond / rate);
    return all;
}

unsigned ToneDevice::Rate() const {
    return handle_->rate;
}

long ToneDevice::BufferFrames() const {
    return handle_->buffer;
}

long ToneDevice::PeriodFrames() const {
    return handle_->period;
}

DeviceStatus ToneDevice::Status() {
    Handle& h = *handle_;
    DeviceStatus status;
    if (h.running && h.Position() > h.writtenDev)
        h.ranDry = true;
    if (h.ranDry) {
        status.broken = true;
        return status;
    }
    const std::int64_t queued = h.writtenDev - h.Position();
    status.writable = static_cast<long>(h.buffer - queued);
    if (h.running && h.timed) {
        status.timed = true;
        status.delay = static_cast<long>(h.writtenDev - h.Position() / h.step * h.step);
        status.delay += h.wrongDelayOnce;
        h.wrongDelayOnce = 0;
        status.stampNs = h.nowNs;
    }
    return status;
}

long ToneDevice::Write(const std::int16_t* frames, long count) {
    Handle& h = *handle_;
    if (h.ranDry)
        return -32; // EPIPE
    if (!h.running) {
        h.running = true;
        h.startNs = h.nowNs;
        h.writtenDev = 0;
        h.frames.clear();
    }
    const long taken = std::min<long>(count, h.buffer - static_cast<long>(h.writtenDev - h.Position()));
    for (long i = 0; i < taken; ++i) {
        if (frames[i] != 0 && SilentBefore(h.frames))
            h.onsets.push_back(h.writtenDev + i);
        h.frames.push_back(frames[i]);
    }
    h.writtenDev += taken;
    return taken;
}

long ToneDevice::Rewind(long count) {
    Handle& h = *handle_;
    if (!h.rewindable || h.ranDry)
        return 0;
    const long back = std::min<long>(count, static_cast<long>(h.writtenDev - h.Position()));
    h.writtenDev -= back;
    h.frames.resize(static_cast<std::size_t>(h.writtenDev));
    h.onsets.erase(std::remove_if(h.onsets.begin(), h.onsets.end(),
                                  [&](std::int64_t frame) { return frame >= h.writtenDev; }),
                   h.onsets.end());
    return back;
}

// What the device had played stays heard; what it held is thrown away.
bool ToneDevice::Restart() {
    Handle& h = *handle_;
    const std::int64_t played = std::min(h.Position(), h.writtenDev);
    for (std::int64_t frame : h.onsets)
        if (frame < played)
            h.heardNs.push_back(h.startNs + frame * NsPerSecond / h.rate);
    h.onsets.clear();
    h.frames.clear();
    h.running = false;
    h.ranDry = false;
    h.writtenDev = 0;
    return true;
}

} // namespace sys
