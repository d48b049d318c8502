#include "Records.h"

#include <alsa/asoundlib.h>

// The program's own tones, linked in full, reach a device that plays at a fixed rate on the
// monotonic clock and writes nowhere (bench/CMakeLists.txt): what the figures count is the
// program's work, not a sound card's. Each write to
// ALSA that carries the first sample of a sound is stamped (snd_pcm_writei wrapped, a C function):
// the tone service places it ahead of its second.

extern "C" snd_pcm_sframes_t __real_snd_pcm_writei(snd_pcm_t* pcm, const void* buffer,
                                                   snd_pcm_uframes_t size);
extern "C" snd_pcm_sframes_t __wrap_snd_pcm_writei(snd_pcm_t* pcm, const void* buffer,
                                                   snd_pcm_uframes_t size);

namespace {

// A sound begins with a sample that is not silent after a millisecond that is.
constexpr std::size_t SilenceFrames = 48;
std::size_t silentFrames = 0; // written under the tone service's lock

} // namespace

extern "C" snd_pcm_sframes_t __wrap_snd_pcm_writei(snd_pcm_t* pcm, const void* buffer,
                                                   snd_pcm_uframes_t size) {
    const std::int64_t handed = bench::RealtimeNs();
    const snd_pcm_sframes_t taken = __real_snd_pcm_writei(pcm, buffer, size);
    const auto* frames = static_cast<const std::int16_t*>(buffer);
    for (snd_pcm_sframes_t i = 0; i < taken; ++i) {
        if (frames[i] == 0) {
            ++silentFrames;
            continue;
        }
        if (silentFrames >= SilenceFrames)
            bench::firstSamples.Add(handed, 0);
        silentFrames = 0;
    }
    return taken;
}
