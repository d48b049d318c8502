// The guard of the line on its own, started by a stand-in for the program that then dies without
// dismissing it, on a kernel that has close_range and on ones that refuse it: a kernel before 5.9
// (ENOSYS) and a container's seccomp filter (EPERM), made real here by a filter of our own in the
// stand-in's process, which the guard inherits.

#include "LineGuard.h"
#include "DirectPort.h"
#include "ParportSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/ppdev.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Where the guard's writes go, one line each: "device 0" through ppdev, "port 632 0" with the port
// instructions. Named before each case; the guard, a child of a child, opens it afresh, having
// closed what it inherited.
char writeLog[64];

void Append(const char* text, std::size_t length) {
    const int log = open(writeLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        return;
    [[maybe_unused]] const ssize_t written = write(log, text, length);
    close(log);
}

// value in decimal before end; returns where it starts. Async-signal-safe, as the guard needs.
char* Decimal(char* end, unsigned value) {
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

// The seccomp filter of a container that does not know close_range: the kernel answers it with
// error, whatever else the process calls.
bool RefuseCloseRange(int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds Limit(10);

// Whether the descriptor reads end of file within the limit.
bool EndOfFileWithin(int descriptor) {
    pollfd readable{descriptor, POLLIN, 0};
    char byte;
    return poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(Limit).count())) == 1 &&
           read(descriptor, &byte, 1) == 0;
}

// Reaps every child that has ended (orphaned guards come to this process, the subreaper) until
// none is left; kills those still there at the limit. Whether all had ended by themselves.
bool ReapOrphans() {
    const auto end = Clock::now() + Limit;
    for (;;) {
        const pid_t ended = waitpid(-1, nullptr, WNOHANG);
        if (ended < 0)
            return true; // no child left
        if (ended == 0 && Clock::now() > end)
            break;
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
    for (pid_t child; children >> child;)
        kill(child, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    return false;
}

std::string Read(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

// The guard calls only these two.
namespace parport_system {

int Ioctl(int, unsigned long request, void* argument) {
    if (request == PPWDATA) {
        char line[32] = "device ";
        char digits[8];
        char* const end = digits + sizeof digits;
        const char* start = Decimal(end, *static_cast<unsigned char*>(argument));
        std::size_t length = 7;
        while (start != end)
            line[length++] = *start++;
        line[length++] = '\n';
        Append(line, length);
    }
    return 0;
}

} // namespace parport_system

namespace port_instructions {

void OutByte(unsigned short port, unsigned char value) {
    char line[32];
    char* const end = line + sizeof line;
    char* start = end;
    *--start = '\n';
    start = Decimal(start, value);
    *--start = ' ';
    start = Decimal(start, port);
    const char prefix[] = "port ";
    for (std::size_t i = sizeof prefix - 1; i > 0; --i)
        *--start = prefix[i - 1];
    Append(start, static_cast<std::size_t>(end - start));
}

} // namespace port_instructions

// However close_range fares, the program's death reaches the guard, which writes 0 where the run
// wrote, and it keeps none of the program's other descriptors (a display connection, say).
TEST(LineGuard, WritesZeroWhenTheProgramDiesWhateverCloseRangeDoes) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const struct {
        const char* what;
        int closeRangeError; // 0: close_range works
        bool device;         // ppdev; else the port instructions
        std::uint16_t dataRegister;
        const char* written;
    } cases[] = {
        {"close_range works, ppdev", 0, true, 0x378, "device 0\n"},
        {"close_range missing (before Linux 5.9), ppdev", ENOSYS, true, 0x378, "device 0\n"},
        {"close_range refused by a seccomp filter, ppdev", EPERM, true, 0x378, "device 0\n"},
        {"close_range works, the port instructions at 0x278", 0, false, 0x278, "port 632 0\n"},
        {"close_range missing, the port instructions at 0xE000", ENOSYS, false, 0xe000, "port 57344 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::snprintf(writeLog, sizeof writeLog, "/tmp/orvantic-guard.%d.log", getpid());
        unlink(writeLog);
        int display[2]; // stands for a descriptor the program holds: its read end stays here
        ASSERT_EQ(pipe(display), 0);
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            close(display[0]);
            if (c.closeRangeError != 0 && !RefuseCloseRange(c.closeRangeError))
                _exit(3);
            const int descriptor = c.device ? open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
            _exit(LineGuard().Start(descriptor, c.dataRegister) == 0 ? 0 : 4);
        }
        close(display[1]);
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_TRUE(EndOfFileWithin(display[0])) << "the guard let go of the program's descriptors";
        close(display[0]);
        EXPECT_TRUE(ReapOrphans()) << "the guard ended once the program had";
        EXPECT_EQ(Read(writeLog), c.written);
        unlink(writeLog);
    }
}
