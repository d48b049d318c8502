#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Records the far side of the kernel's loopback card while the tones play into its near side, and
// finds where each tone begins: the first sample that is not silent after a stretch of silence.
// Each sample is placed in time by the capture's own timestamps, on the monotonic clock.
class LoopbackCapture {
  public:
    explicit LoopbackCapture(const char* device);
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    const std::string& Error() const { return error_; }
    // Ends the recording; the monotonic nanoseconds at which each tone began, in order.
    std::vector<std::int64_t> Stop();

  private:
    void Record();
    void Scan(const std::int16_t* frames, std::size_t count);

    snd_pcm_t* pcm_ = nullptr;
    unsigned rate_ = 48000;
    std::string error_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Written by the recording thread only, read after it has ended.
    std::uint64_t framesRead_ = 0;
    std::uint64_t silentFrames_ = 0;
    std::vector<std::uint64_t> onsets_;
    // The monotonic time of frame 0. Each status gives a bound (its timestamp minus the frames
    // captured by then), which is late by however long the card's position went un-updated; the
    // earliest bound is the closest.
    double originNs_ = 1e30;
};
