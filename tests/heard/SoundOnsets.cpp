#include "SoundOnsets.h"

#include <cstdlib>
#include <utility>

namespace {

constexpr unsigned SilenceBeforeToneMs = 20;
// Silence as a sound server may leave it: a sample or two from zero after its conversions.
constexpr int SilentBelow = 3;

} // namespace

SoundOnsets::SoundOnsets(unsigned rate) : silence_(std::uint64_t{rate} * SilenceBeforeToneMs / 1000) {}

void SoundOnsets::Scan(const std::int16_t* frames, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t frame = frames_ + i;
        const bool silent =
            std::abs(frames[i * 2]) < SilentBelow && std::abs(frames[i * 2 + 1]) < SilentBelow;
        if (silent) {
            if (++silentFrames_ == silence_ && sounding_) {
                ends_.push_back(lastLoud_ + 1);
                sounding_ = false;
            }
            continue;
        }
        if (silentFrames_ >= silence_) {
            onsets_.push_back(frame);
            sounding_ = true;
        }
        lastLoud_ = frame;
        silentFrames_ = 0;
    }
    frames_ += count;
}

SoundOnsets::Stretch SoundOnsets::EndStretch() {
    if (sounding_) // still sounding when the stretch ended: it lasted at least until then
        ends_.push_back(lastLoud_ + 1);
    Stretch stretch{std::move(onsets_), std::move(ends_)};
    onsets_.clear();
    ends_.clear();
    sounding_ = false;
    frames_ = 0;
    silentFrames_ = 0;
    return stretch;
}
