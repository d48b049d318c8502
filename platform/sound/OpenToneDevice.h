#pragma once

#include "ToneDevice.h"

#include <memory>
#include <string>

namespace sys {

// The system's sound output as a tone device; null, with one line saying why in `error`, where
// none can be had. Each system's own (linux/: ALSA's default device, or PulseAudio's own stream);
// it may take as long as a sound server makes it: the service runner calls it off the worker's path.
std::unique_ptr<ToneDevice> OpenToneDevice(std::string& error);

} // namespace sys
