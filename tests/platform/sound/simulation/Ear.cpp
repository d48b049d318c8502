#include "Ear.h"

#include "ToneSamples.h"

#include <algorithm>

const sys::Tone Ear::Tones[3] = {{1000, 60}, {1200, 60}, {1500, 120}};

Ear::Ear(unsigned rate) {
    for (int i = 0; i < 3; ++i) {
        samples_[i] = sys::MakeTone(Tones[i].Hz, static_cast<std::size_t>(rate) * Tones[i].Ms / 1000, rate);
        const auto first =
            std::find_if(samples_[i].begin(), samples_[i].end(), [](std::int16_t s) { return s != 0; });
        leadingZeros_[i] = static_cast<std::size_t>(first - samples_[i].begin());
    }
}

void Ear::Listen(const std::vector<std::int16_t>& frames, std::int64_t base, std::int64_t heard, bool ended,
                 std::vector<Found>& found) {
    const auto at = [&](std::int64_t frame) { return frames[static_cast<std::size_t>(frame - base)]; };
    while (cursor_ < heard) {
        const auto from = frames.begin() + (cursor_ - base);
        const auto nonzero =
            std::find_if(from, frames.begin() + (heard - base), [](std::int16_t s) { return s != 0; });
        const std::int64_t first = cursor_ + (nonzero - from);
        if (first >= heard) {
            cursor_ = heard;
            return;
        }
        int best = Unknown;
        std::int64_t bestStart = first;
        std::int64_t bestMatched = 0;
        bool stillSounding = false; // a tone that matches all that has been heard of it so far
        for (int tone = 0; tone < 3; ++tone) {
            const std::int64_t start = first - static_cast<std::int64_t>(leadingZeros_[tone]);
            if (start < base)
                continue;
            const auto length = static_cast<std::int64_t>(samples_[tone].size());
            std::int64_t matched = std::max<std::int64_t>(0, claimed_ - start);
            const std::int64_t limit = std::min(length, heard - start);
            while (matched < limit &&
                   at(start + matched) == samples_[tone][static_cast<std::size_t>(matched)])
                ++matched;
            stillSounding = stillSounding || (matched < length && start + matched == heard);
            // By how far into the sound it matches: tones begin with different runs of silence.
            if (start + matched > bestStart + bestMatched) {
                best = tone;
                bestStart = start;
                bestMatched = matched;
            }
        }
        const bool whole = best != Unknown && bestMatched == static_cast<std::int64_t>(samples_[best].size());
        if (!whole && !ended && stillSounding) {
            cursor_ = first; // still sounding
            return;
        }
        if (best == Unknown || bestStart + bestMatched <= first) {
            // The rest of a tone whose start another one was written over.
            const Found rest = Fragment(frames, base, first, heard);
            if (rest.tone != Unknown) {
                if (first - skippedTo_ > static_cast<std::int64_t>(samples_[rest.tone].size()))
                    found.push_back(rest);
                cursor_ = claimed_ = first + rest.length;
                continue;
            }
            // Too little of it to tell which tone it is the rest of: where the stream jumped into a
            // tone that little before, it is that tone's end, the device's doing.
            const auto longest = static_cast<std::int64_t>(
                std::max({samples_[0].size(), samples_[1].size(), samples_[2].size()}));
            if (skippedTo_ < 0 || first - skippedTo_ > longest)
                found.push_back({first, Unknown, 1, false, false});
            cursor_ = first + 1;
            while (cursor_ < heard && at(cursor_) != 0)
                ++cursor_;
            claimed_ = cursor_;
            continue;
        }
        found.push_back({bestStart, best, bestMatched, whole, false});
        cursor_ = claimed_ = bestStart + bestMatched;
    }
}

// Looked for only where a sound is no tone's start, which is rare: every place in every tone.
Ear::Found Ear::Fragment(const std::vector<std::int16_t>& frames, std::int64_t base, std::int64_t first,
                         std::int64_t heard) const {
    const auto at = [&](std::int64_t frame) { return frames[static_cast<std::size_t>(frame - base)]; };
    constexpr std::int64_t Enough = 16;
    if (heard - first < Enough)
        return {first, Unknown, 0, false, true};
    for (int tone = 0; tone < 3; ++tone) {
        const std::vector<std::int16_t>& samples = samples_[tone];
        const auto length = static_cast<std::int64_t>(samples.size());
        for (std::int64_t from = 1; from + Enough < length; ++from) {
            std::int64_t matched = 0;
            while (from + matched < length && first + matched < heard &&
                   at(first + matched) == samples[static_cast<std::size_t>(from + matched)])
                ++matched;
            if (matched >= Enough)
                return {first, tone, matched, false, true};
        }
    }
    return {first, Unknown, 0, false, true};
}
