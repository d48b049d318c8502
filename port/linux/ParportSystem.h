#pragma once

#include <optional>
#include <string>
#include <vector>

// The few system calls through which Linux reaches a parallel port. The program links the real
// ones; tests link a stand-in that plays a port's device and its refusals.
namespace parport_system {

std::vector<std::string> ListDirectory(const std::string& path);
std::optional<std::string> ReadFile(const std::string& path);

// Each returns 0 (or a descriptor) on success and -errno on failure.
// Ioctl also serves the guard of the line in a child forked from a threaded process, so
// it stays async-signal-safe.
int Open(const std::string& path);
int Ioctl(int descriptor, unsigned long request, void* argument);
void Close(int descriptor);
// PPCLAIM, given up after ms milliseconds with -EINTR while another device holds the port.
int ClaimWithin(int descriptor, unsigned ms);
// A plain pause between two looks at the port.
void Pause(unsigned ms);

// Whether the process already holds the right to use these port addresses directly (with the
// port instructions of DirectPort.h, which this seam supplies too).
int RequestPortRange(unsigned short first, unsigned short count);

} // namespace parport_system
