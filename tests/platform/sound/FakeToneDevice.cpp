/*
 * Simulates a sound device in memory, its played position worked out from the test-set clock
 * rather than by a thread. The first write starts the stream and fixes its time zero; status,
 * write and rewind then all measure what is queued as frames written less frames played. Running
 * dry is noticed when a status is asked for, and from then on writes fail until a restart empties
 * the stream.
 */
#include "FakeToneDevice.h"

#include <algorithm>

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
// A tone begins after this much silence: more than a sine's zero crossing, less than a tick's gap.
constexpr std::size_t SilenceFrames = 48;

bool SilentBefore(const std::vector<std::int16_t>& frames) {
    // With fewer than 48 frames written all are checked, and none at all counts as silence, so a
    // tone at frame 0 is an onset.
    const std::size_t from = frames.size() > SilenceFrames ? frames.size() - SilenceFrames : 0;
    return std::all_of(frames.begin() + static_cast<std::ptrdiff_t>(from), frames.end(),
                       [](std::int16_t f) { return f == 0; });
}

} // namespace

std::int64_t FakeToneDevice::Position() const {
    std::int64_t playedUntilNs = nowNs;
    // Standing from 100 to 300 ms, the device has played up to 100 ms at 250 ms, and up to 150 ms
    // at 350 ms.
    if (standsFromNs >= 0 && nowNs > standsFromNs)
        playedUntilNs = std::max(standsFromNs, nowNs - (standsUntilNs - standsFromNs));
    return running ? (playedUntilNs - startNs) * rate / NsPerSecond : 0;
}

std::vector<std::int64_t> FakeToneDevice::Onsets() const {
    std::vector<std::int64_t> all = heardNs;
    for (std::int64_t frame : onsets) {
        std::int64_t ns = startNs + frame * NsPerSecond / rate;
        // Frames due at or after the stand sound later by its whole length, matching Position().
        if (standsFromNs >= 0 && ns >= standsFromNs)
            ns += standsUntilNs - standsFromNs;
        all.push_back(ns);
    }
    return all;
}

// What the device had played stays heard; what it held is thrown away.
bool FakeToneDevice::Restart() {
    if (!restartable)
        return false;
    const std::int64_t played = std::min(Position(), writtenDev);
    // A sine is at zero now and then, never two frames running.
    const auto at = static_cast<std::size_t>(played);
    if (played > 0 && played < writtenDev && (frames[at - 1] != 0 || frames[at] != 0))
        cutNs.push_back(nowNs);
    // Onsets are numbered from the stream's start, so they must become times before the next write
    // resets startNs.
    for (std::int64_t frame : onsets)
        if (frame < played)
            heardNs.push_back(startNs + frame * NsPerSecond / rate);
    onsets.clear();
    frames.clear();
    running = false;
    ranDry = false;
    writtenDev = 0;
    return true;
}

void FakeToneDevice::Close() {
    // Without this, Restart() would return early and leave the stream playing.
    restartable = true;
    Restart();
    closedNs = nowNs;
}

sys::DeviceStatus FakeToneDevice::Status() {
    sys::DeviceStatus status;
    if (running && Position() > writtenDev)
        ranDry = true;
    if (ranDry) {
        status.broken = true;
        return status;
    }
    const std::int64_t queued = writtenDev - Position();
    status.writable = static_cast<long>(buffer - queued);
    if (running && timed) {
        status.timed = true;
        // The delay sees the position rounded down to a step, while writable uses the exact one:
        // 1000 played in steps of 480 reports 960.
        status.delay = static_cast<long>(writtenDev - Position() / step * step);
        status.delay += wrongDelayOnce;
        wrongDelayOnce = 0;
        status.moved = movedOnce;
        movedOnce = false;
        status.stampNs = nowNs;
    }
    return status;
}

long FakeToneDevice::Write(const std::int16_t* data, long count) {
    if (ranDry)
        return -32; // EPIPE
    if (!running) {
        running = true;
        startNs = nowNs;
        writtenDev = 0;
        frames.clear();
    }
    const long taken = std::min<long>(count, buffer - static_cast<long>(writtenDev - Position()));
    for (long i = 0; i < taken; ++i) {
        if (data[i] != 0 && SilentBefore(frames))
            onsets.push_back(writtenDev + i);
        frames.push_back(data[i]);
    }
    writtenDev += taken;
    return taken;
}

long FakeToneDevice::Rewind(long count) {
    if (!rewindable || ranDry)
        return 0;
    const long back = std::min<long>(count, static_cast<long>(writtenDev - Position()));
    writtenDev -= back;
    // Keeps frames as long as writtenDev, so the silence check on the next write sees only what
    // remains.
    frames.resize(static_cast<std::size_t>(writtenDev));
    onsets.erase(
        std::remove_if(onsets.begin(), onsets.end(), [&](std::int64_t frame) { return frame >= writtenDev; }),
        onsets.end());
    return back;
}
