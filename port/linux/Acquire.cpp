#include "EdgePath.h"
#include "LineGuard.h"
#include "ParportSystem.h"
#include "PortAccess.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr unsigned short BaseAddress = 0x378; // the first parallel port
constexpr unsigned short DataRegister = BaseAddress;
constexpr unsigned short StatusRegister = BaseAddress + 1;
constexpr unsigned short ControlRegister = BaseAddress + 2;
const std::string ParportInfo = "/proc/sys/dev/parport";
const std::string FirstPortDevice = "/dev/parport0";

// How long a port that another device holds is waited for. A claim that sleeps holds the lock that
// every ppdev call on the machine takes, the holder's own writes and release included: so while a
// program holds the port through ppdev we only look every PollMs whether it has let go, and claim
// only a port that is free or held by a kernel driver (lp), in short slices. The caller's stop
// request is looked at after each.
constexpr unsigned BusyWaitMs = 1000;
constexpr unsigned ClaimSliceMs = 100;
constexpr unsigned PollMs = 10;

// Once the port is ours, whatever ends the program: see LineGuard.h.
void Guard(int descriptor, std::uint16_t dataRegister) {
    if (const int error = line_guard::Start(descriptor, dataRegister); error < 0)
        std::fprintf(
            stderr,
            "orvantic: the parallel port has no guard (%s): should the program crash, D0 may stay high\n",
            std::strerror(-error));
}

EDGE_PATH void PORT_CALL DirectOut32(short port, short value) {
    parport_system::OutByte(static_cast<unsigned short>(port), static_cast<unsigned char>(value & 0xff));
}

short PORT_CALL DirectInp32(short port) {
    return parport_system::InByte(static_cast<unsigned short>(port));
}

// The port that the program uses, as the kernel shows it.
struct Port {
    std::string device; // its ppdev device
    std::string info;   // its folder under ParportInfo; empty where the kernel lists no port
    std::optional<unsigned long> address; // its I/O address; a USB adapter has none

    // At the first port's address, or taken to be there where the kernel lists no port: the only
    // port that the port instructions may serve, and one that the messages need not point out.
    bool AtFirstPort() const { return info.empty() || address == BaseAddress; }
};

// The number of a port's folder, "parport2" -> 2; none for other names.
std::optional<unsigned long> PortNumber(const std::string& name) {
    const std::string prefix = "parport";
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size())
        return std::nullopt;
    char* end = nullptr;
    const unsigned long number = std::strtoul(name.c_str() + prefix.size(), &end, 10);
    return *end == '\0' ? std::optional<unsigned long>(number) : std::nullopt;
}

// The first of the addresses in base-addr ("888\t1912\n"); none where the file is missing or
// shows none (a USB adapter's reads 0).
std::optional<unsigned long> AddressOf(const std::string& info) {
    const auto addresses = parport_system::ReadFile(info + "/base-addr");
    if (!addresses)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long address = std::strtoul(addresses->c_str(), &end, 10);
    return end != addresses->c_str() && address != 0 ? std::optional<unsigned long>(address) : std::nullopt;
}

// The port at BaseAddress where the kernel lists one; otherwise the first one it lists (the
// lowest number), whatever its address or bus: PCIe and ExpressCard ports sit elsewhere, USB
// adapters have no address. The first port's device where the kernel lists none.
Port FindPort() {
    Port first{FirstPortDevice, "", std::nullopt};
    std::optional<unsigned long> firstNumber;
    for (const std::string& name : parport_system::ListDirectory(ParportInfo)) {
        const auto number = PortNumber(name);
        if (!number)
            continue;
        const Port port{"/dev/" + name, ParportInfo + "/" + name, AddressOf(ParportInfo + "/" + name)};
        if (port.address == BaseAddress)
            return port;
        if (!firstNumber || *number < *firstNumber) {
            first = port;
            firstNumber = number;
        }
    }
    return first;
}

std::string Hex(unsigned long address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", address);
    return text;
}

// The port as the messages name it: by its address, where it has one.
std::string Named(const Port& port) {
    if (port.AtFirstPort())
        return "the parallel port at 0x378";
    return port.address ? "the parallel port at " + Hex(*port.address) : "the parallel port";
}

// Says once per run which port is used when it is not the one at BaseAddress.
void SayWhichPort(const Port& port) {
    if (port.AtFirstPort())
        return;
    const std::string where = port.address ? " at " + Hex(*port.address) : ", which has no I/O address";
    std::fprintf(stderr, "orvantic: no parallel port at 0x378; using %s%s\n", port.device.c_str(),
                 where.c_str());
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

bool HeldByProgram(const Port& port) {
    return Holder(port).rfind("ppdev", 0) == 0;
}

// The ppdev device claimed for the current run; one run holds it at a time.
int claimedDevice = -1;
Port claimedPort;
// Shared with another driver (lp), the port is held only while a data line is high, from the
// rising edge of a pulse to its falling edge, and given back between ticks. Another program's
// claim (PPCLAIM) of a port that a ppdev device holds sleeps inside ppdev's one lock for the whole
// machine, and every ppdev call then waits for that lock without end, ours to let go of the port
// included: so a claim that comes between ticks must find the port free. One that comes during a
// pulse still waits for our write of 0 while that write waits for it: nothing in user space ends
// that, only the end of the other program's claim (its SIGKILL, say). An exclusive claim keeps
// the port: the kernel turns every other claimant away at once.
bool shared = false;
bool holding = false;
bool saidBusy = false;
// How long a pulse waits for a port that another device holds: our claim keeps ppdev's lock
// meanwhile, so a program holding the port is held up that long at each tick.
constexpr unsigned EdgeClaimMs = 10;

// Claims a shared port for a pulse. A claim that runs out leaves our device in the kernel's queue
// for the port, which hands it the port when the holder lets go; the next claim then returns at
// once. So each pulse claims, even while another program has the port.
EDGE_PATH bool Hold() {
    if (holding)
        return true;
    holding = parport_system::ClaimWithin(claimedDevice, EdgeClaimMs) == 0;
    if (!holding && !saidBusy) {
        saidBusy = true;
        const std::string holder = Holder(claimedPort);
        std::fprintf(stderr, "orvantic: %s is in use by %s; ticks go without their pulse until it is free\n",
                     claimedPort.device.c_str(),
                     holder.empty() ? "another program or driver" : holder.c_str());
    }
    return holding;
}

void GiveBack() {
    if (shared && holding) {
        parport_system::Ioctl(claimedDevice, PPRELEASE, nullptr);
        holding = false;
    }
}

EDGE_PATH void PORT_CALL DeviceOut32(short port, short value) {
    unsigned char byte = static_cast<unsigned char>(value & 0xff);
    const bool held = holding;
    switch (static_cast<unsigned short>(port)) {
    case DataRegister:
        // Given back with the lines low, or never raised: nothing of ours to lower.
        if ((byte == 0 && !holding) || !Hold())
            return;
        parport_system::Ioctl(claimedDevice, PPWDATA, &byte);
        if (byte == 0)
            GiveBack();
        break;
    case ControlRegister:
        if (!Hold())
            return;
        parport_system::Ioctl(claimedDevice, PPWCONTROL, &byte);
        if (!held)
            GiveBack();
        break;
    default:
        break;
    }
}

short PORT_CALL DeviceInp32(short port) {
    unsigned char byte = 0xff;
    unsigned long request = 0;
    switch (static_cast<unsigned short>(port)) {
    case DataRegister:
        request = PPRDATA;
        break;
    case StatusRegister:
        request = PPRSTATUS;
        break;
    case ControlRegister:
        request = PPRCONTROL;
        break;
    default:
        return byte;
    }
    const bool held = holding;
    if (!Hold())
        return byte;
    parport_system::Ioctl(claimedDevice, request, &byte);
    if (!held)
        GiveBack();
    return byte;
}

void ReleaseDevice() {
    if (holding)
        parport_system::Ioctl(claimedDevice, PPRELEASE, nullptr);
    parport_system::Close(claimedDevice);
    claimedDevice = -1;
    holding = false;
    line_guard::Dismiss();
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
    const Port port = FindPort();
    if (claimedDevice >= 0)
        return NoPortAccess(Named(port), "No port: still in use", "still held by this run");
    SayWhichPort(port);
    // ppdev reaches the claimed port's registers wherever the port is: the device's entry points
    // take the first port's addresses for them.
    bool exclusive = false;
    const int claimed = Claim(port, stopRequested, exclusive);
    if (claimed >= 0) {
        claimedDevice = claimed;
        claimedPort = port;
        shared = !exclusive;
        holding = true;
        saidBusy = false;
        Guard(claimed, DataRegister);
        GiveBack(); // until the first tick
        return PortAccess(&DeviceOut32, &DeviceInp32, &ReleaseDevice);
    }
    if (stopRequested && stopRequested())
        return PortAccess();
    const PortFailure failure = Explain(claimed, port);
    const bool noDevice = NoSuchDevice(claimed, port) && !DriversRegistered(port);
    // Only where no device of the port exists and no driver has it do the port instructions serve,
    // and only a process that may already use them: we never ask for that right.
    if (noDevice && port.AtFirstPort() && parport_system::RequestPortRange(BaseAddress, 3) == 0) {
        PortAccess access(&DirectOut32, &DirectInp32, &line_guard::Dismiss);
        access.DataPort = BaseAddress;
        Guard(-1, access.DataPort); // on this thread, which holds the right to the port instructions
        return access;
    }
    return NoPortAccess(Named(port), failure.Summary, port.device + ": " + failure.Reason);
}
