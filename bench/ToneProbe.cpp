#include "Beeper.h"
#include "Records.h"

#include <alsa/asoundlib.h>

// The program's own tones, linked in full, reach ALSA's null device (null-sound.conf), which takes
// samples at once: what the figures count is the program's work, not a device's. Each tone the
// worker plays is stamped, which splits a pulse into the report, the way back from it, and the
// tones; so is each write to ALSA that carries the first sample of a sound, which the tone service
// places ahead of its second.

// The linker's names for sys::Beeper::Play(second, tone) itself and for the wrapper the worker's
// calls now reach.
extern "C" void __real__ZN3sys6Beeper4PlayERK9TimeOfDayRKNS_4ToneE(void* beeper, const TimeOfDay& second,
                                                                   const sys::Tone& tone);
extern "C" snd_pcm_sframes_t __real_snd_pcm_writei(snd_pcm_t* pcm, const void* buffer,
                                                   snd_pcm_uframes_t size);

namespace {

// A sound begins with a sample that is not silent after a millisecond that is.
constexpr std::size_t SilenceFrames = 48;
std::size_t silentFrames = 0; // written under the tone service's lock

} // namespace

extern "C" void __wrap__ZN3sys6Beeper4PlayERK9TimeOfDayRKNS_4ToneE(void* beeper, const TimeOfDay& second,
                                                                   const sys::Tone& tone) {
    bench::toneStarts.Add(bench::RealtimeNs(), static_cast<int>(tone.Ms));
    __real__ZN3sys6Beeper4PlayERK9TimeOfDayRKNS_4ToneE(beeper, second, tone);
}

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
