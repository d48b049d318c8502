#include "LineGuard.h"

#include "DirectPort.h"
#include "ParportSystem.h"

#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr char LeaveQuietly = 'q';

// Closes the descriptors from first to last. close_range does it in one call where the kernel has
// it (5.9 on) and no seccomp filter refuses it; otherwise one by one, up to the highest descriptor
// the process may have (limit, found before the fork).
void CloseRange(int first, int last, int limit) {
    if (first > last)
        return;
    if (close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0)
        return;
    for (int descriptor = first; descriptor <= last && descriptor < limit; ++descriptor)
        close(descriptor);
}

// Runs in the child of a threaded process: only async-signal-safe calls from here on.
[[noreturn]] void Guard(int descriptor, std::uint16_t dataRegister, int socket, int programsEnd, int limit) {
    // The program's end of the socket first, by name: only once the program's copy is the last one
    // does its end bring us end of file.
    close(programsEnd);
    // Neither the terminal's signals nor a signal to our process group may end the guard before
    // its write. Ignoring also drops the handlers inherited from the program, which would write
    // to the program's own descriptors.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU})
        sigaction(signal, &ignore, nullptr);
    setpgid(0, 0);
    // Whatever else the program had open (its display connection, pipes, the sound device) is
    // not held beyond the program's end by the guard.
    const int low = descriptor < socket ? descriptor : socket;
    const int high = descriptor < socket ? socket : descriptor;
    CloseRange(0, low - 1, limit);
    CloseRange(low + 1, high - 1, limit);
    CloseRange(high + 1, INT_MAX, limit);

    char word = 0;
    ssize_t got;
    do {
        got = read(socket, &word, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1 || word != LeaveQuietly) {
        unsigned char zero = 0;
        if (descriptor >= 0)
            parport_system::Ioctl(descriptor, PPWDATA, &zero);
        else
            port_instructions::OutByte(dataRegister, zero);
    }
    _exit(0);
}

} // namespace

int LineGuard::Start(int descriptor, std::uint16_t dataRegister) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -errno;
    rlimit descriptors{};
    const int limit = getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur < INT_MAX
                          ? static_cast<int>(descriptors.rlim_cur)
                          : INT_MAX;
    const pid_t pid = fork();
    if (pid == 0)
        Guard(descriptor, dataRegister, ends[1], ends[0], limit);
    const int error = errno;
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return -error;
    }
    process_ = pid;
    socket_ = ends[0];
    return 0;
}

void LineGuard::Keep(int descriptor, std::uint16_t dataRegister) {
    if (const int error = Start(descriptor, dataRegister); error < 0)
        std::fprintf(
            stderr,
            "orvantic: the parallel port has no guard (%s): should the program crash, D0 may stay high\n",
            std::strerror(-error));
}

void LineGuard::Dismiss() {
    if (process_ < 0)
        return;
    [[maybe_unused]] const ssize_t sent = send(socket_, &LeaveQuietly, 1, MSG_NOSIGNAL);
    close(socket_);
    while (waitpid(process_, nullptr, 0) < 0 && errno == EINTR) {
    }
    process_ = -1;
    socket_ = -1;
}
