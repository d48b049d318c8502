#include "LineGuard.h"

#include "ParportSystem.h"

#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr unsigned short DataRegister = 0x378;
constexpr char LeaveQuietly = 'q';

pid_t guard = -1;
// Our end of the line to the guard. The kernel closes it however this process ends; a socket
// rather than a pipe, so that a word to a guard someone killed raises no SIGPIPE here.
int guardSocket = -1;

// Runs in the child of a threaded process: only async-signal-safe calls from here on.
[[noreturn]] void Guard(int descriptor, int socket) {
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
    if (low > 0)
        close_range(0, static_cast<unsigned>(low) - 1, 0);
    if (high > low + 1)
        close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high) - 1, 0);
    close_range(static_cast<unsigned>(high) + 1, ~0U, 0);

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
            parport_system::OutByte(DataRegister, zero);
    }
    _exit(0);
}

} // namespace

namespace line_guard {

int Start(int descriptor) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -errno;
    const pid_t pid = fork();
    if (pid == 0)
        Guard(descriptor, ends[1]);
    const int error = errno;
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return -error;
    }
    guard = pid;
    guardSocket = ends[0];
    return 0;
}

void Dismiss() {
    if (guard < 0)
        return;
    [[maybe_unused]] const ssize_t sent = send(guardSocket, &LeaveQuietly, 1, MSG_NOSIGNAL);
    close(guardSocket);
    while (waitpid(guard, nullptr, 0) < 0 && errno == EINTR) {
    }
    guard = -1;
    guardSocket = -1;
}

} // namespace line_guard
