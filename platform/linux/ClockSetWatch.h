#pragma once

namespace sys {

// The kernel's word that the wall clock was set, which no reading of it can tell from time passing:
// a timer on the wall clock that never fires, armed so that setting the clock cancels it.
class ClockSetWatch {
  public:
    ClockSetWatch();
    ~ClockSetWatch();
    ClockSetWatch(const ClockSetWatch&) = delete;
    ClockSetWatch& operator=(const ClockSetWatch&) = delete;

    // To poll for input; -1 where the system has no such timer.
    int Descriptor() const { return fd_; }
    // True once when the wall clock was set since the last call; the watch is armed again.
    bool WasSet();

  private:
    void Arm();

    int fd_;
};

} // namespace sys
