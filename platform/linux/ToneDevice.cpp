#include "AlsaToneDevice.h"
#include "PulseToneDevice.h"
#include "ToneDeviceHandle.h"

namespace sys {

// Where ALSA's device would play through PulseAudio's plugin, the tones go to PulseAudio directly:
// its server's own timing places them, and ALSA's device is what is left where that fails.
ToneDevice::Handle* OpenToneDevice(const char* name, std::string& error) {
    std::string server;
    std::string sink;
    if (PlaysThroughPulseAudio(name, server, sink)) {
        if (ToneDevice::Handle* pulse = OpenPulseToneDevice(server, sink, error))
            return pulse;
    }
    return OpenAlsaToneDevice(name, error);
}

unsigned ToneDevice::Rate() const {
    return handle_->Rate();
}

long ToneDevice::BufferFrames() const {
    return handle_->BufferFrames();
}

long ToneDevice::PeriodFrames() const {
    return handle_->PeriodFrames();
}

DeviceStatus ToneDevice::Status() {
    return handle_->Status();
}

long ToneDevice::Write(const std::int16_t* frames, long count) {
    return handle_->Write(frames, count);
}

long ToneDevice::Rewind(long frames) {
    return handle_->Rewind(frames);
}

bool ToneDevice::Restart() {
    return handle_->Restart();
}

} // namespace sys
