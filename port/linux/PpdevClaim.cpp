#include "PpdevClaim.h"

#include "ParportSystem.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on

#include <cerrno>
#include <cstring>

namespace {

// How long a port that another device holds is waited for. A claim that sleeps holds the lock that
// every ppdev call on the machine takes, the holder's own writes and release included: so while a
// program holds the port through ppdev we only look every PollMs whether it has let go, and claim
// only a port that is free or held by a kernel driver (lp), in short slices. The caller's stop
// request is looked at after each.
constexpr unsigned BusyWaitMs = 1000;
constexpr unsigned ClaimSliceMs = 100;
constexpr unsigned PollMs = 10;

// One claim on a fresh descriptor: a descriptor whose claim the kernel refused or gave up on
// still counts in the kernel's books (exclusive wish, place in the queue), so it is closed.
int ClaimOnce(const std::string& device, bool exclusive) {
    const int descriptor = parport_system::Open(device);
    if (descriptor < 0)
        return descriptor;
    int error = exclusive ? parport_system::Ioctl(descriptor, PPEXCL, nullptr) : 0;
    if (error == 0)
        error = parport_system::ClaimWithin(descriptor, ClaimSliceMs);
    if (error < 0) {
        parport_system::Close(descriptor);
        return error;
    }
    return descriptor;
}

} // namespace

// Where the kernel shows other drivers, the exclusive attempt is not made: each refusal leaves an
// error in the kernel's log.
int Claim(const Port& port, const StopRequest& stopRequested, bool& exclusive) {
    int claimed = -ENXIO;
    if (!DriversRegistered(port))
        claimed = ClaimOnce(port.device, true);
    exclusive = claimed >= 0;
    if (claimed != -ENXIO || port.info.empty())
        return claimed;
    for (unsigned waited = 0;;) {
        if (HeldByProgram(port)) {
            parport_system::Pause(PollMs);
            waited += PollMs;
            claimed = -EINTR;
        } else {
            claimed = ClaimOnce(port.device, false);
            waited += ClaimSliceMs;
        }
        if (claimed != -EINTR || waited >= BusyWaitMs || (stopRequested && stopRequested()))
            return claimed;
    }
}

bool NoSuchDevice(int error, const Port& port) {
    return error == -ENOENT || error == -ENODEV || (error == -ENXIO && port.info.empty());
}

PortFailure Explain(int error, const Port& port) {
    if (error == -EACCES || error == -EPERM)
        return {"No port: not in group lp",
                "permission denied (add your user to the 'lp' group and log in again)"};
    if (NoSuchDevice(error, port))
        return port.info.empty()
                   ? PortFailure{"No port: none listed", "no such port (the kernel lists none; are the "
                                                         "parport_pc and ppdev modules loaded?)"}
                   : PortFailure{"No port: no ppdev", "no such device (is the ppdev module loaded?)"};
    if (error == -ENXIO || error == -EBUSY || error == -EINTR) {
        const std::string holder = Holder(port);
        return {"No port: in use" + (holder.empty() ? "" : " (" + holder + ")"),
                "in use by another program or driver" + (holder.empty() ? "" : " (held by " + holder + ")")};
    }
    return {std::string("No port: ") + std::strerror(-error), std::strerror(-error)};
}
