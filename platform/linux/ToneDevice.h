#pragma once

#include <cstdint>

namespace sys {

// Where a playing stream stands, as the device reports it.
struct DeviceStatus {
    // Playing, with a delay and a timestamp that belong together: the frame that sounds at a
    // given moment follows from them. False while the stream has yet to start, and where the
    // device gives no such figures.
    bool timed = false;
    // The stream stopped by itself (it ran dry, was suspended, or its server went away): it has
    // to be restarted, and what it held is lost.
    bool broken = false;
    long delay = 0;           // frames written that are yet to sound
    std::int64_t stampNs = 0; // CLOCK_MONOTONIC at which that delay held
    long writable = 0;        // frames the device takes now
};

// The sound device as the tone placement uses it: a stream of mono 16-bit frames at the device's
// own rate, kept running for a whole run. The program's are behind ToneDeviceHandle.h (ALSA's PCM,
// or PulseAudio's own stream); the placement's test links one with a clock of its own.
class ToneDevice {
  public:
    struct Handle;

    explicit ToneDevice(Handle* handle) : handle_(handle) {}

    unsigned Rate() const;
    long BufferFrames() const;
    long PeriodFrames() const;
    DeviceStatus Status();
    // Frames taken; 0 when the device takes none now; negative when the stream broke.
    long Write(const std::int16_t* frames, long count);
    // Takes back up to `frames` of the newest frames written that the device has not begun to
    // play; returns how many it took back.
    long Rewind(long frames);
    // Throws away whatever the device holds and makes it ready to play again from the next
    // write; false where it cannot.
    bool Restart();

  private:
    Handle* handle_;
};

} // namespace sys
