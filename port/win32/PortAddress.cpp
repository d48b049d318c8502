#include "PortAddress.h"

#include "LptPorts.h"
#include "PortAccess.h"
#include "PortName.h"

namespace port_address {

std::uint16_t DataPort() {
    const std::vector<port_system::LptPort> ports = port_system::LptPorts();
    const port_system::LptPort* lowest = nullptr;
    for (const port_system::LptPort& port : ports) {
        // A port without an I/O range (a USB printer port) answers no port instruction.
        if (!port.base)
            continue;
        if (*port.base == FirstPortAddress)
            return FirstPortAddress;
        if (!lowest || port.number < lowest->number)
            lowest = &port;
    }
    if (!lowest)
        return FirstPortAddress;
    SayNotAtFirstPort("LPT" + std::to_string(lowest->number) + " at " + HexAddress(*lowest->base));
    return *lowest->base;
}

} // namespace port_address
