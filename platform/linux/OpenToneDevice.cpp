#include "OpenToneDevice.h"

#include "AlsaToneDevice.h"
#include "PulseToneDevice.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace sys {

namespace {

const char* const DeviceName = "default";

// ALSA's library prints its own messages ("ALSA lib ...", several to a failed open) unless it is
// given somewhere else to put them: the first of an open is kept for the program's own line.
std::mutex alsaMessageLock;
std::string alsaMessage;

void KeepAlsaMessage(const char*, int, const char*, int, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> hold(alsaMessageLock);
    if (alsaMessage.empty())
        alsaMessage = text;
}

} // namespace

// Where ALSA's device would play through PulseAudio's plugin, the tones go to PulseAudio directly:
// its server's own timing schedules them, and ALSA's device is what is left where that fails.
std::unique_ptr<ToneDevice> OpenToneDevice(std::string& error) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&KeepAlsaMessage); });
    {
        std::lock_guard<std::mutex> hold(alsaMessageLock);
        alsaMessage.clear();
    }
    std::string server;
    std::string sink;
    if (PlaysThroughPulseAudio(DeviceName, server, sink)) {
        bool answered = true;
        if (std::unique_ptr<ToneDevice> pulse = OpenPulseToneDevice(server, sink, error, answered))
            return pulse;
        // ALSA's plugin would wait on the same server, with no bound of its own.
        if (!answered)
            return nullptr;
    }
    std::unique_ptr<ToneDevice> alsa = OpenAlsaToneDevice(DeviceName, error);
    if (!alsa) {
        std::lock_guard<std::mutex> hold(alsaMessageLock);
        error = "ALSA device \"" + std::string(DeviceName) + "\": " + error;
        if (!alsaMessage.empty())
            error += " (" + alsaMessage + ")";
    }
    return alsa;
}

} // namespace sys
