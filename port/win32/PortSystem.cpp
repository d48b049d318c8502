#include "PortSystem.h"

#include "DirectPort.h"

#include <windows.h>

namespace port_system {

unsigned long PlatformId() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version))
        return VER_PLATFORM_WIN32_NT; // the safe answer: it asks for the library, never the instructions
    return version.dwPlatformId;
}

} // namespace port_system

namespace port_instructions {

void OutByte(unsigned short port, unsigned char value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

unsigned char InByte(unsigned short port) {
    unsigned char value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

} // namespace port_instructions
