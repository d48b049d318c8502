#pragma once

namespace sys {

// Plays tones on the system's sound output for one run of a worker: the device is opened when the
// Beeper is made and let go when it is destroyed.
class Beeper {
  public:
    Beeper();
    ~Beeper();
    Beeper(const Beeper&) = delete;
    Beeper& operator=(const Beeper&) = delete;

    // Plays hz for milliseconds and returns when that time has passed by the program's own clock,
    // whether the device plays it, is missing or busy, or takes the samples faster than real time:
    // callers time signals by it.
    void Play(unsigned hz, unsigned milliseconds) noexcept;

    struct Device;

  private:
    Device* device_;
};

} // namespace sys
