#include "ParportSystem.h"
#include "PortAccess.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned short BaseAddress = 0x378; // the first parallel port
constexpr unsigned short DataRegister = BaseAddress;
constexpr unsigned short StatusRegister = BaseAddress + 1;
constexpr unsigned short ControlRegister = BaseAddress + 2;
const std::string ParportInfo = "/proc/sys/dev/parport";
const std::string FirstPortDevice = "/dev/parport0";

// How long a port that another device holds is waited for, in slices after each of which the
// caller's stop request is looked at. A blocked claim holds the lock that every ppdev call on the
// machine takes, the holder's own release included, so the slices are short and so is the wait.
constexpr unsigned BusyWaitMs = 1000;
constexpr unsigned ClaimSliceMs = 100;

// The ppdev device claimed for the current run; one run holds it at a time.
int claimedDevice = -1;

void PORT_CALL DeviceOut32(short port, short value) {
    unsigned char byte = static_cast<unsigned char>(value & 0xff);
    switch (static_cast<unsigned short>(port)) {
    case DataRegister:
        parport_system::Ioctl(claimedDevice, PPWDATA, &byte);
        break;
    case ControlRegister:
        parport_system::Ioctl(claimedDevice, PPWCONTROL, &byte);
        break;
    default:
        break;
    }
}

short PORT_CALL DeviceInp32(short port) {
    unsigned char byte = 0xff;
    switch (static_cast<unsigned short>(port)) {
    case DataRegister:
        parport_system::Ioctl(claimedDevice, PPRDATA, &byte);
        break;
    case StatusRegister:
        parport_system::Ioctl(claimedDevice, PPRSTATUS, &byte);
        break;
    case ControlRegister:
        parport_system::Ioctl(claimedDevice, PPRCONTROL, &byte);
        break;
    default:
        break;
    }
    return byte;
}

void ReleaseDevice() {
    parport_system::Ioctl(claimedDevice, PPRELEASE, nullptr);
    parport_system::Close(claimedDevice);
    claimedDevice = -1;
}

void PORT_CALL DirectOut32(short port, short value) {
    parport_system::OutByte(static_cast<unsigned short>(port), static_cast<unsigned char>(value & 0xff));
}

short PORT_CALL DirectInp32(short port) {
    return parport_system::InByte(static_cast<unsigned short>(port));
}

// The port at BaseAddress as the kernel shows it.
struct Port {
    std::string device;  // its ppdev device
    std::string info;    // its folder under ParportInfo; empty where the kernel lists it nowhere
    bool listed = false; // the kernel lists parallel ports at all
};

// The ppdev device of the port at BaseAddress, as the kernel lists its ports; the first port's
// device where the kernel lists none.
Port FindPort() {
    Port port{FirstPortDevice, "", false};
    for (const std::string& name : parport_system::ListDirectory(ParportInfo)) {
        if (name.rfind("parport", 0) != 0)
            continue;
        const auto baseAddresses = parport_system::ReadFile(ParportInfo + "/" + name + "/base-addr");
        if (!baseAddresses)
            continue;
        port.listed = true;
        if (std::strtoul(baseAddresses->c_str(), nullptr, 10) == BaseAddress)
            return {"/dev/" + name, ParportInfo + "/" + name, true};
    }
    return port;
}

// The devices that drivers and programs have registered on the port: each may claim it any time.
bool DriversRegistered(const Port& port) {
    for (const std::string& name : parport_system::ListDirectory(port.info + "/devices"))
        if (name != "." && name != ".." && name != "active")
            return true;
    return false;
}

// The device holding the port right now, as the kernel names it ("lp0"; "ppdev0" for a program
// using /dev/parport0); empty if none.
std::string Holder(const Port& port) {
    std::string name = parport_system::ReadFile(port.info + "/devices/active").value_or("");
    name.erase(name.find_last_not_of(" \n") + 1);
    return name == "none" ? "" : name;
}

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

// Exclusively where no other driver is registered on the port; beside them (the printer driver
// lp usually is) otherwise, waiting a little while another device holds the port. -EINTR means
// the port stayed busy. Where the kernel shows other drivers, the exclusive attempt is not made:
// each refusal leaves an error in the kernel's log.
int Claim(const Port& port, const StopRequest& stopRequested) {
    int claimed = -ENXIO;
    if (!DriversRegistered(port))
        claimed = ClaimOnce(port.device, true);
    if (claimed != -ENXIO || port.info.empty())
        return claimed;
    for (unsigned waited = ClaimSliceMs;; waited += ClaimSliceMs) {
        claimed = ClaimOnce(port.device, false);
        if (claimed != -EINTR || waited >= BusyWaitMs || (stopRequested && stopRequested()))
            return claimed;
    }
}

bool NoSuchDevice(int error, const Port& port) {
    return error == -ENOENT || error == -ENODEV || (error == -ENXIO && port.info.empty());
}

// Why the claim failed: a few words for the window, and the sentence.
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

} // namespace

PortAccess Acquire(const StopRequest& stopRequested) {
    if (claimedDevice >= 0)
        return NoPortAccess(BaseAddress, "No port: still in use", "still held by this run");
    const Port port = FindPort();
    PortFailure failure;
    bool noDevice = true;
    if (port.info.empty() && port.listed) {
        failure = {"No port: none at 0x378", "the kernel lists no parallel port at 0x378 in " + ParportInfo};
    } else {
        const int claimed = Claim(port, stopRequested);
        if (claimed >= 0) {
            claimedDevice = claimed;
            return PortAccess(&DeviceOut32, &DeviceInp32, &ReleaseDevice);
        }
        if (stopRequested && stopRequested())
            return PortAccess();
        failure = Explain(claimed, port);
        failure.Reason = port.device + ": " + failure.Reason;
        noDevice = NoSuchDevice(claimed, port) && !DriversRegistered(port);
    }
    // Only where no device of the port exists and no driver has it do the port instructions serve,
    // and only a process that may already use them: we never ask for that right.
    if (noDevice && parport_system::RequestPortRange(BaseAddress, 3) == 0)
        return PortAccess(&DirectOut32, &DirectInp32);
    return NoPortAccess(BaseAddress, failure.Summary, failure.Reason);
}
