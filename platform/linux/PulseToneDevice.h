#pragma once

#include "ToneDevice.h"

#include <memory>
#include <string>

namespace sys {

// A stream of tones on a PulseAudio server (empty: the user's own) into one of its sinks (empty:
// its default one); null, with the reason in `error`, where none can be had. `answered` says
// whether the server answered within the bound of its own that connecting and starting have.
std::unique_ptr<ToneDevice> OpenPulseToneDevice(const std::string& server, const std::string& sink,
                                                std::string& error, bool& answered);

} // namespace sys
