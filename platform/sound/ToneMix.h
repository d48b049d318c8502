#pragma once

#include "Tick.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sys {

// The tones in a stream and the samples they are mixed from. A fixed number of each, whatever the
// device does for however long a run lasts: a tone that finds no room stays silent.
class ToneMix {
  public:
    static constexpr std::size_t MaxSounds = 16;
    static constexpr std::size_t MaxTones = 8; // distinct tones whose samples are kept
    static constexpr unsigned Played = 0;      // the sound's owner: a tone the worker has reached

    struct Sound {
        std::int64_t start; // frames of the stream
        std::int64_t end;
        const std::vector<std::int16_t>* samples;
        unsigned owner;      // the schedule's entry it was scheduled for (its id), or Played
        unsigned tone;       // its tone's place in that entry's tick
        std::int64_t dropNs; // a sound played at once that is still unwritten then is dropped
        // A tone of a second that has yet to begin then is taken back, written or not; 0: never.
        std::int64_t latestNs;
    };

    explicit ToneMix(unsigned rate);

    // The samples of a tone at the mix's rate, made on first use; null where no room is left.
    const std::vector<std::int16_t>* Samples(const Tone& tone);
    // False where no room is left.
    bool Add(const Sound& sound);
    // Writes frames [from, from + count) of the stream: silence, and the sounds where they lie.
    void Mix(std::int64_t from, std::int16_t* out, long count) const;

    Sound* begin() { return sounds_; }
    Sound* end() { return sounds_ + count_; }
    const Sound* begin() const { return sounds_; }
    const Sound* end() const { return sounds_ + count_; }
    std::size_t Count() const { return count_; }
    template <class Unwanted> void RemoveIf(Unwanted unwanted) { // unwanted(Sound&) may change what it keeps
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i)
            if (!unwanted(sounds_[i]))
                sounds_[kept++] = sounds_[i];
        count_ = kept;
    }
    // The end of the last sound, or `from` where none ends later.
    std::int64_t EndAfter(std::int64_t from) const;

  private:
    const unsigned rate_;
    Sound sounds_[MaxSounds];
    std::size_t count_ = 0;
    Tone tones_[MaxTones];
    std::vector<std::int16_t> samples_[MaxTones];
    std::size_t toneCount_ = 0;
};

} // namespace sys
