#pragma once

#include "LptPorts.h"

#include <string>
#include <vector>

// What the stand-in for the machine shows Acquire: the Windows family, a port whose input reads
// inputValue, and the LPT ports the system lists. Every port instruction goes to calls
// ("out 888 1", "in 889").
struct FakePortSystem {
    unsigned long platformId = 2; // VER_PLATFORM_WIN32_NT
    unsigned char inputValue = 0;
    std::vector<std::string> calls;
    std::vector<port_system::LptPort> lptPorts;
};

extern FakePortSystem fakePortSystem;
