#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Finds where each sound of a recording begins and ends: a sound begins at the first sample that
// is not silent after 20 ms of silence, and ends before its next 20 ms of silence. Frames are
// counted from the start of the stretch, which EndStretch begins anew (after a gap in the
// recording, when what came before is unknown).
class SoundOnsets {
  public:
    explicit SoundOnsets(unsigned rate);

    // Stereo frames on a 16-bit scale, in order.
    void Scan(const std::int16_t* frames, std::size_t count);
    struct Stretch {
        std::vector<std::uint64_t> onsets;
        std::vector<std::uint64_t> ends; // one for each onset
    };
    // The stretch's sounds, a sound still going ending at its last loud frame; then a new stretch
    // from frame 0, which waits for silence before its first onset.
    Stretch EndStretch();

    std::uint64_t Frames() const { return frames_; }

  private:
    const std::uint64_t silence_;
    std::uint64_t frames_ = 0;
    std::uint64_t silentFrames_ = 0;
    bool sounding_ = false;
    std::uint64_t lastLoud_ = 0;
    std::vector<std::uint64_t> onsets_;
    std::vector<std::uint64_t> ends_;
};
