#include "FakeParportSystem.h"
#include "DirectPort.h"
#include "ParportSystem.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on

#include <cerrno>

FakeParport fakeParport;

namespace {

const std::string Info = "/proc/sys/dev/parport/";

std::string RequestName(unsigned long request) {
    switch (request) {
    case PPEXCL:
        return "PPEXCL";
    case PPRELEASE:
        return "PPRELEASE";
    case PPWDATA:
        return "PPWDATA";
    case PPRDATA:
        return "PPRDATA";
    case PPWCONTROL:
        return "PPWCONTROL";
    default:
        return "ioctl " + std::to_string(request);
    }
}

} // namespace

namespace parport_system {

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names{".", ".."};
    if (path + "/" == Info) {
        names.push_back("default");
        for (const auto& [name, base] : fakeParport.baseAddresses)
            names.push_back(name);
    }
    for (const auto& [name, devices] : fakeParport.registered)
        if (path == Info + name + "/devices") {
            names.push_back("active");
            names.insert(names.end(), devices.begin(), devices.end());
        }
    return names;
}

std::optional<std::string> ReadFile(const std::string& path) {
    for (const auto& [name, base] : fakeParport.baseAddresses) {
        if (path == Info + name + "/base-addr")
            return base;
        if (path == Info + name + "/devices/active")
            return fakeParport.active.count(name) ? fakeParport.active[name] : "none\n";
    }
    return std::nullopt;
}

int Open(const std::string& path) {
    fakeParport.calls.push_back("open " + path);
    const auto error = fakeParport.openErrors.find(path);
    if (error != fakeParport.openErrors.end())
        return error->second;
    if (path.rfind("/dev/parport", 0) != 0)
        return -ENOENT;
    fakeParport.openDescriptors.insert(fakeParport.nextDescriptor);
    return fakeParport.nextDescriptor++;
}

int Ioctl(int descriptor, unsigned long request, void* argument) {
    std::string call = RequestName(request);
    if (request == PPWDATA || request == PPWCONTROL)
        call += " " + std::to_string(*static_cast<unsigned char*>(argument));
    if (!fakeParport.openDescriptors.count(descriptor))
        return -EBADF;
    fakeParport.calls.push_back(call);
    if (request == PPEXCL)
        fakeParport.exclusiveDescriptors.insert(descriptor);
    return 0;
}

int ClaimWithin(int descriptor, unsigned ms) {
    if (!fakeParport.openDescriptors.count(descriptor))
        return -EBADF;
    fakeParport.calls.push_back("PPCLAIM within " + std::to_string(ms));
    if (fakeParport.exclusiveDescriptors.count(descriptor))
        return fakeParport.exclusiveClaimError;
    if (fakeParport.sharedClaimError != 0 || fakeParport.busySlices == 0)
        return fakeParport.sharedClaimError; // the kernel registers the device before it waits
    --fakeParport.busySlices;
    return -EINTR;
}

void Close(int descriptor) {
    fakeParport.calls.push_back("close " + std::to_string(descriptor));
    fakeParport.openDescriptors.erase(descriptor);
    fakeParport.exclusiveDescriptors.erase(descriptor);
}

void Pause(unsigned ms) {
    fakeParport.calls.push_back("pause " + std::to_string(ms));
    if (fakeParport.heldForPauses > 0 && --fakeParport.heldForPauses == 0) {
        fakeParport.active.clear();
        fakeParport.busySlices = 0;
    }
}

int RequestPortRange(unsigned short first, unsigned short count) {
    fakeParport.calls.push_back("ioperm " + std::to_string(first) + " " + std::to_string(count));
    return fakeParport.portRangeError;
}

} // namespace parport_system

namespace port_instructions {

void OutByte(unsigned short port, unsigned char value) {
    fakeParport.calls.push_back("outb " + std::to_string(port) + " " + std::to_string(value));
}

unsigned char InByte(unsigned short) {
    return 0;
}

} // namespace port_instructions
