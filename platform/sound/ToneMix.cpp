#include "ToneMix.h"

#include "ToneSamples.h"

#include <algorithm>

namespace sys {

ToneMix::ToneMix(unsigned rate) : rate_(rate) {}

const std::vector<std::int16_t>* ToneMix::Samples(const Tone& tone) {
    for (std::size_t i = 0; i < toneCount_; ++i)
        if (tones_[i] == tone)
            return &samples_[i];
    if (toneCount_ == MaxTones)
        return nullptr;
    samples_[toneCount_] = MakeTone(tone.Hz, static_cast<std::size_t>(rate_) * tone.Ms / 1000, rate_);
    tones_[toneCount_] = tone;
    return &samples_[toneCount_++];
}

bool ToneMix::Add(const Sound& sound) {
    if (count_ == MaxSounds)
        return false;
    sounds_[count_++] = sound;
    return true;
}

void ToneMix::Mix(std::int64_t from, std::int16_t* out, long count) const {
    std::fill(out, out + count, std::int16_t{0});
    const std::int64_t to = from + count;
    for (const Sound& sound : *this) {
        if (sound.end <= from || sound.start >= to)
            continue;
        const std::int64_t first = std::max(from, sound.start);
        const std::int64_t last = std::min(to, sound.end);
        std::copy(sound.samples->begin() + (first - sound.start),
                  sound.samples->begin() + (last - sound.start), out + (first - from));
    }
}

std::int64_t ToneMix::EndAfter(std::int64_t from) const {
    std::int64_t last = from;
    for (const Sound& sound : *this)
        last = std::max(last, sound.end);
    return last;
}

} // namespace sys
