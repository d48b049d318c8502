#include "ParportInfo.h"

#include "ParportSystem.h"
#include "PortAccess.h"
#include "PortName.h"

#include <cstdlib>

namespace {

const std::string ParportInfo = "/proc/sys/dev/parport";
const std::string FirstPortDevice = "/dev/parport0";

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

} // namespace

bool Port::AtFirstPort() const {
    return info.empty() || address == FirstPortAddress;
}

Port FindPort() {
    Port first{FirstPortDevice, "", std::nullopt};
    std::optional<unsigned long> firstNumber;
    for (const std::string& name : parport_system::ListDirectory(ParportInfo)) {
        const auto number = PortNumber(name);
        if (!number)
            continue;
        const Port port{"/dev/" + name, ParportInfo + "/" + name, AddressOf(ParportInfo + "/" + name)};
        if (port.address == FirstPortAddress)
            return port;
        if (!firstNumber || *number < *firstNumber) {
            first = port;
            firstNumber = number;
        }
    }
    return first;
}

std::string Named(const Port& port) {
    if (port.AtFirstPort())
        return PortAt(FirstPortAddress);
    return port.address ? PortAt(*port.address) : "the parallel port";
}

void SayWhichPort(const Port& port) {
    if (port.AtFirstPort())
        return;
    SayNotAtFirstPort(port.device +
                      (port.address ? " at " + HexAddress(*port.address) : ", which has no I/O address"));
}

bool DriversRegistered(const Port& port) {
    for (const std::string& name : parport_system::ListDirectory(port.info + "/devices"))
        if (name != "." && name != ".." && name != "active")
            return true;
    return false;
}

std::string Holder(const Port& port) {
    std::string name = parport_system::ReadFile(port.info + "/devices/active").value_or("");
    name.erase(name.find_last_not_of(" \n") + 1);
    return name == "none" ? "" : name;
}

bool HeldByProgram(const Port& port) {
    return Holder(port).rfind("ppdev", 0) == 0;
}
