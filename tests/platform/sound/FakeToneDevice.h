#pragma once

#include "ToneDevice.h"

#include <cstdint>
#include <vector>

// A sound device with a clock of its own: it plays `rate` frames a second from its first write on,
// moves the position it reports in steps of `step` frames as a card does, and keeps the moment each
// tone began to sound (the first frame that is not silent after a millisecond that is), on the
// monotonic clock it is given. Closed, it plays nothing more.
class FakeToneDevice final : public sys::ToneDevice {
  public:
    unsigned rate = 48000;
    long buffer = 1920; // 40 ms
    long period = 480;
    long step = 1;
    bool timed = true;       // whether it gives a delay and a timestamp
    bool rewindable = true;  // whether it gives back frames it has not played
    bool restartable = true; // whether it starts again after it broke
    long wrongDelayOnce = 0; // added to the delay of the next status only
    bool movedOnce = false;  // the next timed status says the stream moved
    std::int64_t nowNs = 0;  // the monotonic clock, moved by the test
    // It plays nothing between these moments, as a stream whose sound server is held up.
    std::int64_t standsFromNs = -1;
    std::int64_t standsUntilNs = -1;

    bool running = false;
    bool ranDry = false;
    std::int64_t startNs = 0;    // when its frame 0 sounded
    std::int64_t writtenDev = 0; // frames written since it started
    std::int64_t closedNs = -1;  // when it was closed
    std::vector<std::int16_t> frames;
    std::vector<std::int64_t> onsets;  // frame numbers since it started
    std::vector<std::int64_t> heardNs; // onsets of streams thrown away or ended, already timed
    std::vector<std::int64_t> cutNs;   // where a restart cut off a tone as it sounded

    std::int64_t Position() const; // frames played by now
    // Every tone that sounded or will, in order, on the monotonic clock.
    std::vector<std::int64_t> Onsets() const;
    void Close();

    unsigned Rate() const override { return rate; }
    long BufferFrames() const override { return buffer; }
    long PeriodFrames() const override { return period; }
    sys::DeviceStatus Status() override;
    long Write(const std::int16_t* frames, long count) override;
    long Rewind(long frames) override;
    bool Restart() override;
};
