#pragma once

#include "ToneDevice.h"

#include <string>

namespace sys {

// The stream every device is asked for: 48 kHz where it takes that, periods of 20 ms and a buffer
// of a quarter of a second. The stream runs for the whole run: a sound server sizes its graph's
// period by ours, and the service's thread wakes twice a period. With 10 ms periods PipeWire under
// emulation ran dry every second or so, and with an 80 ms buffer PulseAudio (which keeps two seconds
// of the card's buffer filled from its streams) several times a second; each time the stream starts
// again, and a tick near it plays at its edge. The buffer is also how far ahead of its sound each
// frame is written: a tone placed ahead is written that early, and one played at once waits behind
// it where the device gives no silence back (dmix does).
constexpr unsigned WantedRate = 48000;
constexpr unsigned StreamPeriodUs = 20000;
constexpr unsigned StreamBufferUs = 250000;
// A delay more than this beyond the stream's own buffer is not believed (PulseAudio 17 in the kernel
// test's Debian 13 boot reported one that put every tone before the previous second): the tick then
// plays at its edge. A Bluetooth headset's 100 to 250 ms stay within it.
constexpr unsigned LongestServerDelayMs = 500;

// The program's sound devices behind ToneDevice, each doing what ToneDevice says: ALSA's PCM
// (AlsaToneDevice.cpp), or a stream of PulseAudio's own where ALSA's device would play through
// PulseAudio's plugin (PulseToneDevice.cpp).
struct ToneDevice::Handle {
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    virtual ~Handle() = default;

    virtual unsigned Rate() const = 0;
    virtual long BufferFrames() const = 0;
    virtual long PeriodFrames() const = 0;
    virtual DeviceStatus Status() = 0;
    virtual long Write(const std::int16_t* frames, long count) = 0;
    virtual long Rewind(long frames) = 0;
    virtual bool Restart() = 0;
};

// The device that plays what ALSA's device of that name would; null, with the reason in `error`,
// where none can be had. Deleting it closes it.
ToneDevice::Handle* OpenToneDevice(const char* name, std::string& error);

} // namespace sys
