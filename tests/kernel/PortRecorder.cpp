// The host's parallel port, as QEMU's parallel chardev sees it: loaded into qemu-system-x86_64
// with LD_PRELOAD, it answers the ppdev requests QEMU makes on the chardev's file and appends each
// data byte the guest writes, with the host's time, to the file named by ORVANTIC_PORT_LOG:
//   1734253425.001234567 1
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ioctl.h> // the request codes ppdev.h builds on, without the C library's ioctl()
#include <linux/ppdev.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

unsigned char data = 0;
unsigned char control = 0x0c;
constexpr unsigned char StatusReady = 0xd8; // not busy, selected, no error, no paper fault

void Record(unsigned char value) {
    static const int log = [] {
        const char* path = std::getenv("ORVANTIC_PORT_LOG");
        return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%lld.%09ld %u\n", static_cast<long long>(now.tv_sec),
                                     now.tv_nsec, static_cast<unsigned>(value));
    if (log >= 0 && write(log, line, static_cast<std::size_t>(length)) < 0)
        return;
}

int Answer(unsigned long request, void* argument) {
    auto* byte = static_cast<unsigned char*>(argument);
    switch (request) {
    case PPWDATA:
        data = *byte;
        Record(data);
        break;
    case PPRDATA:
        *byte = data;
        break;
    case PPWCONTROL:
        control = *byte;
        break;
    case PPRCONTROL:
        *byte = control;
        break;
    case PPRSTATUS:
        *byte = StatusReady;
        break;
    default:
        break; // claim, release, mode and direction: granted
    }
    return 0;
}

} // namespace

extern "C" int ioctl(int descriptor, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (_IOC_TYPE(request) == PP_IOCTL)
        return Answer(request, argument);
    using Ioctl = int (*)(int, unsigned long, void*);
    static const auto next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return next(descriptor, request, argument);
}
