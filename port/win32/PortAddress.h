#pragma once

#include <cstdint>

// Where the port library is to find the parallel port's data register on the NT family.
namespace port_address {

// The first parallel port's address where the system has a port there or lists none with an
// I/O range; otherwise the base address of the lowest-numbered LPT port that has one, which
// standard error then names.
std::uint16_t DataPort();

} // namespace port_address
