// A machine with one free parallel port at 0x378, linked into the program in place of the kernel's
// ppdev. Each data byte written to the port, and the port's release, is appended as a line to the
// file named by ORVANTIC_PORT_LOG:
//   data 001
//   data 000
//   release
// Lines are made and written with async-signal-safe calls, so a process forked from the program
// may record too.
#include "ParportSystem.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const std::string Info = "/proc/sys/dev/parport";

// Opened with the port, before anything may fork.
int Log() {
    static const int log = [] {
        const char* path = std::getenv("ORVANTIC_PORT_LOG");
        return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    return log;
}

void Record(const char* line) {
    if (Log() >= 0 && write(Log(), line, std::strlen(line)) < 0)
        return;
}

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

int Open(const std::string& path) {
    if (path != "/dev/parport0")
        return -ENOENT;
    Log();
    const int descriptor = open("/dev/null", O_RDWR | O_CLOEXEC);
    return descriptor >= 0 ? descriptor : -errno;
}

int Ioctl(int, unsigned long request, void* argument) {
    if (request == PPWDATA) {
        const unsigned value = *static_cast<unsigned char*>(argument);
        char line[] = "data 000\n";
        line[5] = static_cast<char>('0' + value / 100);
        line[6] = static_cast<char>('0' + value / 10 % 10);
        line[7] = static_cast<char>('0' + value % 10);
        Record(line);
    } else if (request == PPRELEASE) {
        Record("release\n");
    }
    return 0;
}

void Close(int descriptor) {
    close(descriptor);
}

int ClaimWithin(int, unsigned) {
    return 0;
}

int RequestPortRange(unsigned short, unsigned short) {
    return -EPERM;
}

void OutByte(unsigned short, unsigned char) {}

unsigned char InByte(unsigned short) {
    return 0xff;
}

} // namespace parport_system
