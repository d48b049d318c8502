#include "PpdevPort.h"

#include "EdgePath.h"
#include "ParportSystem.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on

#include <cstdio>

namespace {

constexpr unsigned short DataRegister = FirstPortAddress;
constexpr unsigned short StatusRegister = FirstPortAddress + 1;
constexpr unsigned short ControlRegister = FirstPortAddress + 2;

// How long a pulse waits for a port that another device holds: our claim keeps ppdev's lock
// meanwhile, so a program holding the port is held up that long at each tick.
constexpr unsigned EdgeClaimMs = 10;

} // namespace

PpdevPort& PpdevPort::Claimed() {
    static PpdevPort port;
    return port;
}

bool PpdevPort::InUse() {
    return Claimed().device_ >= 0;
}

PortAccess PpdevPort::Take(int descriptor, const Port& port, bool exclusive) {
    PpdevPort& claimed = Claimed();
    claimed.device_ = descriptor;
    claimed.port_ = port;
    claimed.shared_ = !exclusive;
    claimed.holding_ = true;
    claimed.saidBusy_ = false;
    claimed.guard_.Keep(descriptor, DataRegister);
    claimed.GiveBack(); // until the first tick
    return PortAccess(&Out32, &Inp32, &Release);
}

// Claims a shared port for a pulse. A claim that runs out leaves our device in the kernel's queue
// for the port, which hands it the port when the holder lets go; the next claim then returns at
// once. So each pulse claims, even while another program has the port.
EDGE_PATH bool PpdevPort::Hold() {
    if (holding_)
        return true;
    holding_ = parport_system::ClaimWithin(device_, EdgeClaimMs) == 0;
    if (!holding_ && !saidBusy_) {
        saidBusy_ = true;
        const std::string holder = Holder(port_);
        std::fprintf(stderr, "orvantic: %s is in use by %s; ticks go without their pulse until it is free\n",
                     port_.device.c_str(), holder.empty() ? "another program or driver" : holder.c_str());
    }
    return holding_;
}

void PpdevPort::GiveBack() {
    if (shared_ && holding_) {
        parport_system::Ioctl(device_, PPRELEASE, nullptr);
        holding_ = false;
    }
}

EDGE_PATH void PORT_CALL PpdevPort::Out32(short port, short value) {
    PpdevPort& self = Claimed();
    unsigned char byte = static_cast<unsigned char>(value & 0xff);
    const bool held = self.holding_;
    switch (static_cast<unsigned short>(port)) {
    case DataRegister:
        // Given back with the lines low, or never raised: nothing of ours to lower.
        if ((byte == 0 && !self.holding_) || !self.Hold())
            return;
        parport_system::Ioctl(self.device_, PPWDATA, &byte);
        if (byte == 0)
            self.GiveBack();
        break;
    case ControlRegister:
        if (!self.Hold())
            return;
        parport_system::Ioctl(self.device_, PPWCONTROL, &byte);
        if (!held)
            self.GiveBack();
        break;
    default:
        break;
    }
}

short PORT_CALL PpdevPort::Inp32(short port) {
    PpdevPort& self = Claimed();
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
    const bool held = self.holding_;
    if (!self.Hold())
        return byte;
    parport_system::Ioctl(self.device_, request, &byte);
    if (!held)
        self.GiveBack();
    return byte;
}

void PpdevPort::Release() {
    PpdevPort& self = Claimed();
    if (self.holding_)
        parport_system::Ioctl(self.device_, PPRELEASE, nullptr);
    parport_system::Close(self.device_);
    self.device_ = -1;
    self.holding_ = false;
    self.guard_.Dismiss();
}
