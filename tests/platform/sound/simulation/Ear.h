#pragma once

#include "Tick.h"

#include <cstdint>
#include <vector>

// Picks the worker's tones out of what a stream played, by their samples (the service's own tone
// maker, at the stream's rate): where each began, and whether it sounded whole or was cut off.
class Ear {
  public:
    static constexpr int Unknown = -1; // sound that is no tone of the worker's
    static const sys::Tone Tones[3];

    struct Found {
        std::int64_t start;  // frame of the stream
        int tone;            // into Tones, or Unknown
        std::int64_t length; // frames heard of it
        bool whole;
        bool fragment; // the rest of a tone whose start was not heard
    };

    explicit Ear(unsigned rate);

    // Goes on through the frames heard so far, frames [Cursor(), heard) of the stream, the stream's
    // frame f at frames[f - base]; where `ended`, nothing more of the stream will sound.
    void Listen(const std::vector<std::int16_t>& frames, std::int64_t base, std::int64_t heard, bool ended,
                std::vector<Found>& found);
    std::int64_t Cursor() const { return cursor_; }
    void NewStream() {
        cursor_ = claimed_ = 0;
        skippedTo_ = -1;
    }
    // The stream jumped on to that frame: what it skipped never sounds, and the rest of a tone it
    // cut into is the device's doing.
    void Skip(std::int64_t frame) { cursor_ = claimed_ = skippedTo_ = frame; }

  private:
    Found Fragment(const std::vector<std::int16_t>& frames, std::int64_t base, std::int64_t first,
                   std::int64_t heard) const;

    std::vector<std::int16_t> samples_[3];
    std::size_t leadingZeros_[3];
    std::int64_t cursor_ = 0;
    std::int64_t claimed_ = 0; // frames before it belong to a tone found
    std::int64_t skippedTo_ = -1;
};
