#pragma once

#include <string>

// How the program names a port to the user, on both systems.

// "0xe000"
std::string HexAddress(unsigned long address);

// "the parallel port at 0xe000"
std::string PortAt(unsigned long address);

// Says on standard error that the port in use is not the one at the first port's address, and
// which it is ("LPT2 at 0xe000").
void SayNotAtFirstPort(const std::string& used);
