#pragma once

#include "ToneDevice.h"

#include <memory>
#include <string>

namespace sys::win32 {

// The tone stream through WASAPI in shared mode on the default render endpoint (console role):
// Vista and later. Null, with the reason in `error`, where it cannot be had: Windows XP, no audio
// device, an endpoint that refuses the stream. Made, used and destroyed on one thread, which has
// COM to itself for the device's life.
std::unique_ptr<ToneDevice> OpenWasapiToneDevice(std::string& error);

} // namespace sys::win32
