#include "ParportSystem.h"

#include "DirectPort.h"
#include "EdgePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#endif

#include <cerrno>
#include <fstream>
#include <iterator>

namespace {

// The signal that ends a claim which waits too long. Its handler does nothing: arriving while
// the thread sleeps in the kernel's claim is all it is for, and ppdev then answers EINTR whether
// or not the handler asks for restarts.
int WakeSignal() {
    static const int signal = [] {
        const int number = SIGRTMIN + 2;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
        return number;
    }();
    return signal;
}

} // namespace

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

EDGE_PATH int Ioctl(int descriptor, unsigned long request, void* argument) {
    return ioctl(descriptor, request, argument) == 0 ? 0 : -errno;
}

void Close(int descriptor) {
    close(descriptor);
}

int ClaimWithin(int descriptor, unsigned ms) {
    // A timer aimed at this thread alone: the process's other threads go on undisturbed. It
    // repeats, so a signal that came just before the claim began cannot leave the claim waiting.
    sigevent expiry{};
    expiry.sigev_notify = SIGEV_THREAD_ID;
    expiry.sigev_signo = WakeSignal();
    expiry._sigev_un._tid = gettid();
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &expiry, &timer) != 0)
        return -errno;
    sigset_t wake, previous;
    sigemptyset(&wake);
    sigaddset(&wake, expiry.sigev_signo);
    pthread_sigmask(SIG_UNBLOCK, &wake, &previous);
    itimerspec every{};
    every.it_value.tv_sec = ms / 1000;
    every.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    every.it_interval = every.it_value;
    timer_settime(timer, 0, &every, nullptr);
    const int result = ioctl(descriptor, PPCLAIM) == 0 ? 0 : -errno;
    timer_delete(timer);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

void Pause(unsigned ms) {
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

#if defined(__i386__) || defined(__x86_64__)
int RequestPortRange(unsigned short first, unsigned short count) {
    return ioperm(first, count, 1) == 0 ? 0 : -errno;
}
#else
int RequestPortRange(unsigned short, unsigned short) {
    return -ENOSYS;
}
#endif

} // namespace parport_system

namespace port_instructions {

#if defined(__i386__) || defined(__x86_64__)
EDGE_PATH void OutByte(unsigned short port, unsigned char value) {
    outb(value, port);
}
unsigned char InByte(unsigned short port) {
    return inb(port);
}
#else
void OutByte(unsigned short, unsigned char) {}
unsigned char InByte(unsigned short) {
    return 0xff;
}
#endif

} // namespace port_instructions
