#pragma once

// What Acquire asks of the machine itself: which Windows family runs the program, and (declared in
// DirectPort.h) the processor's port instructions. The program links the real ones; tests link a stand-in,
// since the instructions fault on the NT family and no machine here runs another.
namespace port_system {

// The platform identifier from GetVersionExA: VER_PLATFORM_WIN32_NT (2) for the NT family.
unsigned long PlatformId();

} // namespace port_system
