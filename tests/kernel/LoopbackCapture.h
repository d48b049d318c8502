#pragma once

#include "SoundOnsets.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Records the far side of the kernel's loopback card while the tones play into its near side, and
// finds where each tone begins: the first sample that is not silent after a stretch of silence.
// Each sample is placed in time by the capture's own timestamps, on the clock asked for (monotonic,
// or the wall clock: SND_PCM_TSTAMP_TYPE_GETTIMEOFDAY).
class LoopbackCapture {
  public:
    // How the far side records: as the near side plays, since the loopback card refuses a capture
    // of another format, rate, channel count or interleaving.
    struct Layout {
        snd_pcm_format_t format = SND_PCM_FORMAT_S16_LE; // S16_LE, S32_LE or FLOAT_LE
        unsigned channels = 2;
        unsigned rate = 48000;
        bool interleaved = true;
    };

    LoopbackCapture(const char* device, snd_pcm_tstamp_type_t clock, const Layout& layout);
    explicit LoopbackCapture(const char* device)
        : LoopbackCapture(device, SND_PCM_TSTAMP_TYPE_MONOTONIC, Layout{}) {}
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    const std::string& Error() const { return error_; }
    // How often the recording fell behind and started again (valid after Stop).
    int Overruns() const { return overruns_; }
    // How many statuses put the recording far earlier than the others did, and were not used to
    // place it in time (valid after Stop).
    int Outliers() const { return outliers_; }
    // Ends the recording; the nanoseconds on the capture's clock at which each tone began, in order.
    std::vector<std::int64_t> Stop();
    // Where each of those sounds ended (valid after Stop): before its next 20 ms of silence.
    const std::vector<std::int64_t>& Ends() const { return endTimes_; }

  private:
    void Record();
    // Reads what the card holds, as stereo samples on a 16-bit scale; a negative count on an error.
    snd_pcm_sframes_t Read(snd_pcm_uframes_t frames, std::vector<std::int16_t>& stereo);
    // Turns the onsets of the stretch recorded since the start or the last overrun into times.
    void EndStretch();
    // The time of the stretch's frame 0, from its statuses' bounds.
    double Origin();

    snd_pcm_t* pcm_ = nullptr;
    Layout layout_;
    unsigned rate_ = 48000;
    std::vector<std::vector<unsigned char>> planes_; // one for interleaved samples, else a channel each
    std::string error_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Written by the recording thread only, read after it has ended.
    std::vector<std::int64_t> times_;
    std::vector<std::int64_t> endTimes_;
    int overruns_ = 0;
    int outliers_ = 0;
    // The current stretch.
    SoundOnsets sounds_;
    // The time of frame 0, bounded by each status: its timestamp minus the frames captured by
    // then, late by however long the card's position went un-updated.
    std::vector<double> bounds_;
};
