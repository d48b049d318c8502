#include "OpenToneDevice.h"

#include "WasapiToneDevice.h"

namespace sys {

std::unique_ptr<ToneDevice> OpenToneDevice(std::string& error) {
    std::string why;
    std::unique_ptr<ToneDevice> device = win32::OpenWasapiToneDevice(why);
    if (!device)
        error = "WASAPI: " + why;
    return device;
}

} // namespace sys
