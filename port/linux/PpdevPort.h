#pragma once

#include "LineGuard.h"
#include "ParportInfo.h"
#include "PortAccess.h"

// The ppdev device of the port that a run has claimed, and the entry points that reach the port's
// registers through it wherever the port is: they take the first port's addresses for them.
//
// Shared with another driver (lp), the port is held only while a data line is high, from the
// rising edge of a pulse to its falling edge, and given back between ticks. Another program's
// claim (PPCLAIM) of a port that a ppdev device holds sleeps inside ppdev's one lock for the whole
// machine, and every ppdev call then waits for that lock without end, ours to let go of the port
// included: so a claim that comes between ticks must find the port free. One that comes during a
// pulse still waits for our write of 0 while that write waits for it: nothing in user space ends
// that, only the end of the other program's claim (its SIGKILL, say). An exclusive claim keeps
// the port: the kernel turns every other claimant away at once.
class PpdevPort {
  public:
    // Whether a run holds the port: one run does at a time.
    static bool InUse();
    // Takes over the descriptor that claimed port (holding it) for the run, which lets it go when
    // the PortAccess is destroyed.
    static PortAccess Take(int descriptor, const Port& port, bool exclusive);

  private:
    // The entry points take no context, as the port libraries' do: they find the run's port here.
    static PpdevPort& Claimed();
    static void PORT_CALL Out32(short port, short value);
    static short PORT_CALL Inp32(short port);
    static void Release();

    bool Hold();
    void GiveBack();

    int device_ = -1;
    Port port_;
    bool shared_ = false;
    bool holding_ = false;
    bool saidBusy_ = false;
    LineGuard guard_;
};
