#pragma once

#include <windows.h>

#include <audioclient.h>
#include <mmreg.h>

#include <vector>

// The default render endpoint as a test scripts it, linked in place of DefaultEndpoint.cpp: what
// the WASAPI tone device's stream is told by the audio client, its render client and its clock.
namespace fake {

struct Endpoint {
    WAVEFORMATEXTENSIBLE mix{};     // what GetMixFormat gives
    UINT64 frequency = 0;           // IAudioClock::GetFrequency
    UINT64 position = 0;            // IAudioClock::GetPosition, in the clock's units
    UINT64 counter = 0;             // and its performance-counter time, in 100 ns units
    UINT32 padding = 0;             // GetCurrentPadding
    REFERENCE_TIME period = 100000; // GetDevicePeriod: 10 ms
    HRESULT failure = S_OK;         // what every call of a stream returns once it is set
    bool winePulse = false;         // whether it is Wine's PulseAudio driver's
    // What the device did with it.
    bool initialized = false;
    DWORD flags = 0;
    WAVEFORMATEX format{};   // as given to Initialize
    UINT32 bufferFrames = 0; // granted by Initialize, from the duration asked for
    bool started = false;
    UINT64 startedAt = 0;       // the performance counter at Start, in 100 ns units
    std::vector<BYTE> rendered; // every byte released
};

// The endpoint that is the default now; null: the system has none.
extern Endpoint* current;
// Each COM object of the device's as it was let go (a stream's last reference, the watch on the
// default), and whether COM was still initialized on the thread then.
struct Released {
    const char* what;
    bool comInitialized;
};
extern std::vector<Released> released;
// Set by a test to say the user chose another default; cleared by the device's next Activate.
extern bool defaultChanged;

// A mix format of `channels` channels at `rate`: 32-bit float, or integer samples of `bits`.
WAVEFORMATEXTENSIBLE MixFormat(bool floating, WORD bits, WORD channels, DWORD rate);

} // namespace fake
