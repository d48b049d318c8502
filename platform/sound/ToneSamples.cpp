#include "ToneSamples.h"

#include <algorithm>
#include <cmath>

namespace sys {

namespace {

constexpr double Amplitude = 0.3 * 32767;
constexpr double Pi = 3.14159265358979323846;

} // namespace

// The sine comes from its two-term recurrence, a multiplication and a subtraction a sample rather
// than a call of std::sin.
std::vector<std::int16_t> MakeTone(unsigned hz, std::size_t frames, unsigned rate) {
    std::vector<std::int16_t> samples(frames);
    const std::size_t fadeFrames = std::max<std::size_t>(1, rate / 500);
    const double step = 2 * Pi * hz / rate;
    const double twiceCos = 2 * std::cos(step);
    double previous = -std::sin(step);
    double current = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t edge = std::min(i, frames - 1 - i);
        const double fade = edge < fadeFrames ? static_cast<double>(edge) / fadeFrames : 1.0;
        samples[i] = static_cast<std::int16_t>(Amplitude * fade * current);
        const double next = twiceCos * current - previous;
        previous = current;
        current = next;
    }
    return samples;
}

} // namespace sys
