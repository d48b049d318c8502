#include "PortName.h"

#include "PortAccess.h"

#include <cstdio>

std::string HexAddress(unsigned long address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", address);
    return text;
}

std::string PortAt(unsigned long address) {
    return "the parallel port at " + HexAddress(address);
}

void SayNotAtFirstPort(const std::string& used) {
    std::fprintf(stderr, "orvantic: no parallel port at %s; using %s\n", HexAddress(FirstPortAddress).c_str(),
                 used.c_str());
}
