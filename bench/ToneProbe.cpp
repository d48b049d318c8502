#include "Records.h"

#include <alsa/asoundlib.h>

// The program's own tones, linked in full, reach ALSA's null device (null-sound.conf), which takes
// samples at once: what the figures count is the program's work, not a device's. Each tone's start
// is stamped, which splits a pulse into the report, the way back from it, and the tones; so is the
// first sample of each tone that ALSA accepted, the end of the program's share of the delay from the
// edge to the sound.

// The linker's names for sys::Beeper::Play itself and for the wrapper the worker's calls now reach.
extern "C" void __real__ZN3sys6Beeper4PlayEjj(void* beeper, unsigned hz, unsigned milliseconds);
extern "C" snd_pcm_sframes_t __real_snd_pcm_writei(snd_pcm_t* pcm, const void* buffer,
                                                   snd_pcm_uframes_t size);

namespace {

bool toneBegun = false; // the worker's only

} // namespace

extern "C" void __wrap__ZN3sys6Beeper4PlayEjj(void* beeper, unsigned hz, unsigned milliseconds) {
    bench::toneStarts.Add(bench::RealtimeNs(), static_cast<int>(milliseconds));
    toneBegun = true;
    __real__ZN3sys6Beeper4PlayEjj(beeper, hz, milliseconds);
}

extern "C" snd_pcm_sframes_t __wrap_snd_pcm_writei(snd_pcm_t* pcm, const void* buffer,
                                                   snd_pcm_uframes_t size) {
    const std::int64_t handed = bench::RealtimeNs();
    const snd_pcm_sframes_t taken = __real_snd_pcm_writei(pcm, buffer, size);
    if (toneBegun && taken > 0) {
        toneBegun = false;
        bench::firstSamples.Add(handed, 0);
    }
    return taken;
}
