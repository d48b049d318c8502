#include "ParportSystem.h"
#include "PortAccess.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on

#include <cerrno>
#include <cstdio>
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

// The ppdev device of the port at BaseAddress, as the kernel lists its ports; the first port's
// device where the kernel lists none; nothing where it lists ports but none at that address.
std::optional<std::string> FindDevice() {
    bool listed = false;
    for (const std::string& name : parport_system::ListDirectory(ParportInfo)) {
        if (name.rfind("parport", 0) != 0)
            continue;
        const auto baseAddresses = parport_system::ReadFile(ParportInfo + "/" + name + "/base-addr");
        if (!baseAddresses)
            continue;
        listed = true;
        if (std::strtoul(baseAddresses->c_str(), nullptr, 10) == BaseAddress)
            return "/dev/" + name;
    }
    if (!listed)
        return FirstPortDevice;
    return std::nullopt;
}

int Claim(const std::string& device) {
    const int descriptor = parport_system::Open(device);
    if (descriptor < 0)
        return descriptor;
    int error = parport_system::Ioctl(descriptor, PPEXCL, nullptr);
    if (error == 0)
        error = parport_system::Ioctl(descriptor, PPCLAIM, nullptr);
    if (error < 0) {
        parport_system::Close(descriptor);
        return error;
    }
    return descriptor;
}

std::string Explain(int error) {
    switch (-error) {
    case EACCES:
    case EPERM:
        return "permission denied (add your user to the 'lp' group and log in again)";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "no such device (are the parport_pc and ppdev modules loaded?)";
    case EBUSY:
        return "in use by another program (the lp printer driver, perhaps)";
    default:
        return std::strerror(-error);
    }
}

} // namespace

PortAccess Acquire() {
    std::string reason;
    if (claimedDevice >= 0) {
        reason = "the port is still held by this program";
    } else if (const auto device = FindDevice()) {
        const int claimed = Claim(*device);
        if (claimed >= 0) {
            claimedDevice = claimed;
            return PortAccess(&DeviceOut32, &DeviceInp32, &ReleaseDevice);
        }
        reason = *device + ": " + Explain(claimed);
    } else {
        reason = "the kernel lists no parallel port at 0x378 in " + ParportInfo;
    }
    // Without a device, the port instructions serve a process that may already use them; we never
    // ask for that right.
    if (parport_system::RequestPortRange(BaseAddress, 3) == 0)
        return PortAccess(&DirectOut32, &DirectInp32);
    std::fprintf(stderr, "orvantic: no access to the parallel port at 0x378: %s\n", reason.c_str());
    return PortAccess();
}
