#pragma once

#include <cstdint>

namespace sys {

// Where a playing stream stands, as the device reports it.
struct DeviceStatus {
    // Playing, with a delay and a timestamp that belong together: the frame that sounds at a given
    // moment follows from them. False while the stream has yet to start, and where the device gives
    // no such figures.
    bool timed = false;
    // The stream stopped by itself (it ran dry, was suspended, or its server went away): it needs
    // Restart, and what it held is lost.
    bool broken = false;
    long delay = 0; // frames written that are yet to sound
    // The service's monotonic clock (CLOCK_MONOTONIC on Linux, the performance counter in ns on
    // Windows) at which that delay held.
    std::int64_t stampNs = 0;
    long writable = 0; // frames the device takes now
    // The device was told that its stream moved (to another sink) since its last timed status, which
    // is the first on the new one. A move by less than how far apart its statuses lie shows in them
    // as no jump at all.
    bool moved = false;
};

// A sound device as the tone service uses it: a stream of mono 16-bit frames at the device's own
// rate, kept running for a whole run. Each system's devices stand behind it (ALSA's PCM and
// PulseAudio's stream on Linux, WASAPI on Windows); the service's tests use one with a clock of
// their own. Closing the device (destroying it) throws away what it still holds.
class ToneDevice {
  public:
    virtual ~ToneDevice() = default;

    virtual unsigned Rate() const = 0;
    virtual long BufferFrames() const = 0;
    virtual long PeriodFrames() const = 0;
    virtual DeviceStatus Status() = 0;
    // Mono s16 frames; returns those taken, 0 when it takes none now, negative when the stream broke.
    virtual long Write(const std::int16_t* frames, long count) = 0;
    // Takes back up to `frames` of the newest frames written that the device has not begun to play;
    // returns how many it took back, 0 where it cannot.
    virtual long Rewind(long frames) = 0;
    // Throws away whatever the device holds and makes it ready to play again from the next write;
    // false where it cannot.
    virtual bool Restart() = 0;
};

} // namespace sys
