#pragma once

#include "ParportInfo.h"
#include "PortAccess.h"

// How a run claims the port's ppdev device: exclusively where no other driver is registered on
// the port; beside them (the printer driver lp usually is) otherwise, waiting a little while
// another device holds the port. Returns the claimed descriptor, or -errno: -EINTR means the port
// stayed busy. exclusive says which claim was had.
int Claim(const Port& port, const StopRequest& stopRequested, bool& exclusive);

// Whether the claim failed because the port has no ppdev device at all.
bool NoSuchDevice(int error, const Port& port);

// Why the claim failed: a few words for the window, and the sentence.
PortFailure Explain(int error, const Port& port);
