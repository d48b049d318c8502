#pragma once

#include <windows.h>

#include <audioclient.h>

#include <memory>

namespace sys::win32 {

// The system's default render endpoint for the console role, as the WASAPI tone device reaches it:
// the real one through the multimedia device enumerator (DefaultEndpoint.cpp), a scripted one in
// the device's tests. Watched while it lives, so that the device follows the user to headphones
// plugged in or a default changed in the sound settings.
class DefaultEndpoint {
  public:
    DefaultEndpoint();
    ~DefaultEndpoint();
    DefaultEndpoint(const DefaultEndpoint&) = delete;
    DefaultEndpoint& operator=(const DefaultEndpoint&) = delete;

    // An audio client of the endpoint that is the default now, for the caller to release; an error
    // (and no client) where the system has no audio devices or no endpoint at all.
    HRESULT Activate(IAudioClient** client);
    // Whether the default has changed, or gone, since the last Activate.
    bool Changed() const;
    // Whether the client Activate gave is one of Wine's PulseAudio driver (winepulse.drv), whose
    // position counts from its own timer's start rather than from the stream's first sound.
    bool WinePulse() const;

    struct Watch;

  private:
    std::unique_ptr<Watch> watch_;
};

} // namespace sys::win32
