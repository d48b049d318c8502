#pragma once

#include <sys/types.h>

#include <cstdint>

// A process of its own, forked for each run once the port is claimed, that sets the data lines to 0
// when this process ends in any way while the run holds the port. Closing a ppdev descriptor does
// not reset the data register, so a crash, SIGKILL or the out-of-memory killer would otherwise
// leave D0 as the last tick left it.
class LineGuard {
  public:
    // Starts the guard for the port claimed on descriptor, or, with -1, for the port instructions at
    // dataRegister, which then the calling thread must be allowed to use: the guard inherits only
    // its right. Returns 0, or -errno where no guard could be started.
    int Start(int descriptor, std::uint16_t dataRegister);
    // Start, saying on standard error where no guard could be started.
    void Keep(int descriptor, std::uint16_t dataRegister);

    // The run ended normally with the line low: the guard leaves without writing. Returns once it
    // has gone, so that its copy of the descriptor no longer holds the port.
    void Dismiss();

  private:
    pid_t process_ = -1;
    // Our end of the line to the guard. The kernel closes it however this process ends; a socket
    // rather than a pipe, so that a word to a guard someone killed raises no SIGPIPE here.
    int socket_ = -1;
};
