#pragma once

#include "ToneDevice.h"

#include <memory>
#include <string>

namespace sys {

// Opens the ALSA device of that name for a stream of tones; null, with the reason in `error`, where
// it cannot be had.
std::unique_ptr<ToneDevice> OpenAlsaToneDevice(const char* name, std::string& error);

// Whether ALSA's configuration has the device of that name play through PulseAudio's plugin
// (Debian's makes "default" that while a PulseAudio server runs), and the server and sink it names.
bool PlaysThroughPulseAudio(const char* name, std::string& server, std::string& sink);

} // namespace sys
