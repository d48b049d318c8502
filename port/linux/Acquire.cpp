#include "DirectPort.h"
#include "LineGuard.h"
#include "ParportInfo.h"
#include "ParportSystem.h"
#include "PortAccess.h"
#include "PpdevClaim.h"
#include "PpdevPort.h"

#include <memory>

// The ppdev device of the port where it can be claimed; the port instructions only where no device
// of the port exists and no driver has it, and only for a process that may already use them: we
// never ask for that right.
PortAccess Acquire(const StopRequest& stopRequested) {
    const Port port = FindPort();
    if (PpdevPort::InUse())
        return NoPortAccess(Named(port), "No port: still in use", "still held by this run");
    SayWhichPort(port);
    bool exclusive = false;
    const int claimed = Claim(port, stopRequested, exclusive);
    if (claimed >= 0)
        return PpdevPort::Take(claimed, port, exclusive);
    if (stopRequested && stopRequested())
        return PortAccess();
    const PortFailure failure = Explain(claimed, port);
    const bool noDevice = NoSuchDevice(claimed, port) && !DriversRegistered(port);
    constexpr unsigned short Registers = 3; // data, status, control
    if (noDevice && port.AtFirstPort() &&
        parport_system::RequestPortRange(FirstPortAddress, Registers) == 0) {
        auto guard = std::make_shared<LineGuard>();
        guard->Keep(-1, FirstPortAddress); // on this thread, which holds the right to the port instructions
        PortAccess access(&DirectOut32, &DirectInp32, [guard] { guard->Dismiss(); });
        access.DataPort = FirstPortAddress;
        return access;
    }
    return NoPortAccess(Named(port), failure.Summary, port.device + ": " + failure.Reason);
}
