// A machine with a parallel port at 0x378 and no other driver on it, linked into the whole program
// in place of the kernel's ppdev. Each value written to the data register is appended, with the
// time and the writing process, to the file that ORVANTIC_PORT_LOG names:
//   1734253425.001234567 1 4242
// The guard writes from a child forked from a threaded process, so recording a write uses only
// async-signal-safe calls, and opens the file afresh (the guard closes what it inherits).
#include "DirectPort.h"
#include "ParportSystem.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

const std::string Info = "/proc/sys/dev/parport";
const char* const LogPath = std::getenv("ORVANTIC_PORT_LOG");

// Writes value in decimal, at least width digits, before end; returns where it starts.
char* Decimal(char* end, unsigned long long value, long width = 1) {
    char* start = end;
    do {
        *--start = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || end - start < width);
    return start;
}

void Record(unsigned char value) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char line[80];
    char* end = line + sizeof line;
    char* start = end;
    *--start = '\n';
    start = Decimal(start, static_cast<unsigned long long>(getpid()));
    *--start = ' ';
    start = Decimal(start, value);
    *--start = ' ';
    start = Decimal(start, static_cast<unsigned long long>(now.tv_nsec), 9);
    *--start = '.';
    start = Decimal(start, static_cast<unsigned long long>(now.tv_sec));
    const int log = LogPath ? open(LogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    if (log < 0)
        return;
    [[maybe_unused]] const ssize_t written = write(log, start, static_cast<std::size_t>(end - start));
    close(log);
}

unsigned char data = 0;

} // namespace

namespace parport_system {

std::vector<std::string> ListDirectory(const std::string& path) {
    if (path == Info)
        return {".", "..", "default", "parport0"};
    if (path == Info + "/parport0/devices")
        return {".", "..", "active"};
    return {};
}

std::optional<std::string> ReadFile(const std::string& path) {
    if (path == Info + "/parport0/base-addr")
        return "888\t1912\n";
    if (path == Info + "/parport0/devices/active")
        return "none\n";
    return std::nullopt;
}

int Open(const std::string&) {
    // A real descriptor, so that the guard keeps it as it keeps the port's.
    const int descriptor = open("/dev/null", O_RDWR | O_CLOEXEC);
    return descriptor >= 0 ? descriptor : -errno;
}

int Ioctl(int, unsigned long request, void* argument) {
    auto* byte = static_cast<unsigned char*>(argument);
    if (request == PPWDATA) {
        data = *byte;
        Record(data);
    } else if (request == PPRDATA) {
        *byte = data;
    }
    return 0;
}

void Close(int descriptor) {
    close(descriptor);
}

int ClaimWithin(int, unsigned) {
    return 0;
}

void Pause(unsigned ms) {
    timespec pause{0, static_cast<long>(ms) * 1000000};
    nanosleep(&pause, nullptr);
}

int RequestPortRange(unsigned short, unsigned short) {
    return -EPERM;
}

} // namespace parport_system

namespace port_instructions {

void OutByte(unsigned short, unsigned char) {}

unsigned char InByte(unsigned short) {
    return 0xff;
}

} // namespace port_instructions
