#pragma once

// What Acquire asks of the machine itself: which Windows family runs the program, and the
// processor's port instructions. The program links the real ones; tests link a stand-in, since
// the instructions fault on the NT family and no machine here runs another.
namespace port_system {

// The platform identifier from GetVersionExA: VER_PLATFORM_WIN32_NT (2) for the NT family.
unsigned long PlatformId();

// One byte to or from an I/O port address (out dx, al / in al, dx).
void OutByte(unsigned short port, unsigned char value);
unsigned char InByte(unsigned short port);

} // namespace port_system
