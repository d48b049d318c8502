#pragma once

#include "ToneDevice.h"

#include <string>

namespace sys {

// Opens the ALSA device of that name for a stream of tones; null, with the reason in `error`, where
// it cannot be had.
ToneDevice::Handle* OpenToneDevice(const char* name, std::string& error);
void CloseToneDevice(ToneDevice::Handle* handle);

} // namespace sys
