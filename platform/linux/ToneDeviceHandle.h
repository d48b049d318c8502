#pragma once

#include "ToneDevice.h"

#include <string>

namespace sys {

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
