#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The parallel ports that the NT family lists: the LPT ports of the Ports device class with the
// I/O range the system gave each. The program links the real listing; tests link a stand-in.
namespace port_system {

struct LptPort {
    unsigned number;                   // n of LPTn
    std::optional<std::uint16_t> base; // the start of its first I/O range; a USB printer port has none
};

// Empty where the system lists none or cannot be asked.
std::vector<LptPort> LptPorts();

} // namespace port_system
