#pragma once

#include "PortCall.h"

// The processor's own port instructions, where a process may use them.
namespace port_instructions {

// One byte to or from an I/O port address (out dx, al / in al, dx). Each platform's system seam
// supplies them, and tests link a stand-in. OutByte also serves the line's guard in a child forked
// from a threaded process, so it stays async-signal-safe.
void OutByte(unsigned short port, unsigned char value);
unsigned char InByte(unsigned short port);

} // namespace port_instructions

// The entry points of the direct way, in the port libraries' form: the value's low byte reaches the
// register.
void PORT_CALL DirectOut32(short port, short value);
short PORT_CALL DirectInp32(short port);
