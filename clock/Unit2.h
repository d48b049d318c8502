#pragma once

#include "PortAccess.h"
#include "Thread.h"

#include <cstdint>
#include <string>

// The worker of one run: turns every change of the local clock's second into a pulse on data
// line D0 of the parallel port, a tone and a latency report in the main window.
class TClockThread : public TThread {
  public:
    explicit TClockThread(bool CreateSuspended) : TThread(CreateSuspended) {}
    ~TClockThread() override;

  protected:
    void Execute() override;
    // However Execute ends: by then its port and sound device are let go.
    void DoTerminate() override;

  private:
    void ShowLatency();
    void ShowFailure();
    void SayClockTrust();
    void ShowClockTrust();
    void NotifyDone();

    PortFailure failure_;    // why this run had no port, for ShowFailure
    std::string clockTrust_; // what the system says of its clock, for the run's tooltip
};

// How far from the full second a clock reading lies: the millisecond itself below 500, otherwise
// the (negative) distance to the next second; -500 to 499.
int LatencyMs(std::uint16_t millisecond);
std::string LatencyText(std::uint16_t millisecond);
