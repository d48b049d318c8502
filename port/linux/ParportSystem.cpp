#include "ParportSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#endif

#include <cerrno>
#include <fstream>
#include <iterator>

namespace parport_system {

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir))
            names.emplace_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

int Open(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
    return descriptor >= 0 ? descriptor : -errno;
}

int Ioctl(int descriptor, unsigned long request, void* argument) {
    return ioctl(descriptor, request, argument) == 0 ? 0 : -errno;
}

void Close(int descriptor) {
    close(descriptor);
}

#if defined(__i386__) || defined(__x86_64__)
int RequestPortRange(unsigned short first, unsigned short count) {
    return ioperm(first, count, 1) == 0 ? 0 : -errno;
}
void OutByte(unsigned short port, unsigned char value) {
    outb(value, port);
}
unsigned char InByte(unsigned short port) {
    return inb(port);
}
#else
int RequestPortRange(unsigned short, unsigned short) {
    return -ENOSYS;
}
void OutByte(unsigned short, unsigned char) {}
unsigned char InByte(unsigned short) {
    return 0xff;
}
#endif

} // namespace parport_system
