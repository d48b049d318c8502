#include "FakePortSystem.h"
#include "DirectPort.h"
#include "PortSystem.h"

FakePortSystem fakePortSystem;

namespace port_system {

unsigned long PlatformId() {
    return fakePortSystem.platformId;
}

} // namespace port_system

namespace port_instructions {

void OutByte(unsigned short port, unsigned char value) {
    fakePortSystem.calls.push_back("out " + std::to_string(port) + " " + std::to_string(value));
}

unsigned char InByte(unsigned short port) {
    fakePortSystem.calls.push_back("in " + std::to_string(port));
    return fakePortSystem.inputValue;
}

} // namespace port_instructions

namespace port_system {

std::vector<LptPort> LptPorts() {
    return fakePortSystem.lptPorts;
}

} // namespace port_system
