// The program's own Acquire, run inside a guest on the kernel's parport, ppdev and lp drivers.
//
//   parport_probe [--as UID GID [GROUP]] pulse
//       Acquire as the program does; with access, write 1 and 0 and read each back, note which
//       device the kernel says holds a port (ppdev1: ours, on parport1), let it go and Acquire
//       once more. Prints one line:
//       available=1 readback=1,0 active=ppdev0 again=1 acquire_ms=3
//   parport_probe [--as UID GID [GROUP]] read
//       Acquire and read the data register: available=1 data=0
//   parport_probe [--as UID GID [GROUP]] stop-while-waiting
//       Acquire on a thread of its own, as the worker does, and ask it to stop once that thread
//       sleeps waiting for the port. Prints: available=0 stop_ms=40
//   parport_probe [--as UID GID [GROUP]] exec PROGRAM
//       Becomes that user and runs PROGRAM.
//   parport_probe [--as UID GID [GROUP]] hold|hold-high FILE
//       Acquire, print "holding", and hold the port until FILE exists, meanwhile writing 0 (hold) or
//       1 (hold-high) to the data register every millisecond; then print the longest time between
//       two of those writes: longest_gap_ms=2.1 writes=1503
//   parport_probe kill-when-high PID
//       As root: wait, reading the data register with the port instructions, until D0 is high,
//       then kill PID with SIGKILL and print "killed while D0 was high".
//   parport_probe [--as UID GID [GROUP]] tick-on-request
//       Acquire, print "holding", then give one tick (write 1, then 0) for each line read from
//       standard input, printing after each: tick 2 active=none
//   parport_probe [--as UID GID [GROUP]] claim FILE
//       Another program: open /dev/parport0 and claim it as programs do, waiting as long as it
//       takes (PPCLAIM); print "claimed data=0" with the data register it found, hold the port
//       until FILE exists, then let it go.
// Acquire's own refusals go to standard error, as in the program.

#include "PortAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <sys/io.h>
#include <sys/ioctl.h> // the request codes ppdev.h builds on
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The data register of the port at 0x378, read with the port instructions as root.
constexpr unsigned short FirstPortData = 0x378;

// The device that holds one of the ports the kernel lists (parport0 to parport7), "-" if none does.
std::string Active() {
    for (int port = 0; port < 8; ++port) {
        std::ifstream file("/proc/sys/dev/parport/parport" + std::to_string(port) + "/devices/active");
        std::string name;
        if (file >> name && name != "none")
            return name;
    }
    return "-";
}

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int Pulse() {
    const auto start = std::chrono::steady_clock::now();
    bool again = false;
    {
        PortAccess port = Acquire();
        const auto acquireMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (!port.Available()) {
            std::printf("available=0 acquire_ms=%lld\n", static_cast<long long>(acquireMs));
            return 0;
        }
        port.Out32(PortArgument(port.DataPort), 1);
        const int high = port.Inp32(PortArgument(port.DataPort)) & 0xff;
        const std::string holder = Active(); // while D0 is high
        port.Out32(PortArgument(port.DataPort), 0);
        const int low = port.Inp32(PortArgument(port.DataPort)) & 0xff;
        std::printf("available=1 readback=%d,%d active=%s", high, low, holder.c_str());
        std::printf(" acquire_ms=%lld", static_cast<long long>(acquireMs));
    }
    {
        const PortAccess second = Acquire();
        again = second.Available();
    }
    std::printf(" again=%d\n", again ? 1 : 0);
    return 0;
}

int Read() {
    const PortAccess port = Acquire();
    std::printf("available=%d", port.Available() ? 1 : 0);
    if (port.Available())
        std::printf(" data=%d", port.Inp32(PortArgument(port.DataPort)) & 0xff);
    std::printf("\n");
    return 0;
}

// Where a thread sleeps while it looks every few milliseconds at a port another program holds.
bool IsPause(const std::string& waitChannel) {
    return waitChannel == "hrtimer_nanosleep" || waitChannel == "do_nanosleep";
}

std::string WaitChannel(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/wchan");
    std::string name;
    return file >> name ? name : "";
}

int StopWhileWaiting() {
    std::atomic<pid_t> worker{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    bool available = false;
    std::thread thread([&] {
        worker = gettid();
        const PortAccess port = Acquire([&stop] { return stop.load(); });
        available = port.Available();
        finished = true;
    });
    // Until the thread waits for the port (or is done without); the limit only guards against a
    // hang, since the guest's processor is slow on a busy host.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished && !(worker != 0 && IsPause(WaitChannel(worker))) &&
           std::chrono::steady_clock::now() < giveUp)
        Pause();
    stop = true;
    const auto start = std::chrono::steady_clock::now();
    thread.join();
    const auto stopMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    std::printf("available=%d stop_ms=%lld\n", available ? 1 : 0, static_cast<long long>(stopMs));
    return 0;
}

int Hold(const std::string& until, short value) {
    const PortAccess port = Acquire();
    if (!port.Available())
        return 1;
    std::printf("holding\n");
    std::fflush(stdout);
    using Clock = std::chrono::steady_clock;
    Clock::duration longestGap{};
    long writes = 0;
    auto lastWrite = Clock::now();
    struct stat status;
    while (stat(until.c_str(), &status) != 0) {
        port.Out32(PortArgument(port.DataPort), value);
        const auto now = Clock::now();
        if (writes++ > 0)
            longestGap = std::max(longestGap, now - lastWrite);
        lastWrite = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("longest_gap_ms=%.1f writes=%ld\n",
                std::chrono::duration<double, std::milli>(longestGap).count(), writes);
    return 0;
}

int TickOnRequest() {
    const PortAccess port = Acquire();
    if (!port.Available())
        return 1;
    std::printf("holding\n");
    std::fflush(stdout);
    int ticks = 0;
    for (int line; (line = std::getchar()) != EOF;) {
        if (line != '\n')
            continue;
        port.Out32(PortArgument(port.DataPort), 1);
        port.Out32(PortArgument(port.DataPort), 0);
        std::printf("tick %d active=%s\n", ++ticks, Active() == "-" ? "none" : Active().c_str());
        std::fflush(stdout);
    }
    return 0;
}

int ClaimLikeOtherPrograms(const std::string& until) {
    const int device = open("/dev/parport0", O_RDWR);
    unsigned char data = 0xff;
    if (device < 0 || ioctl(device, PPCLAIM) != 0 || ioctl(device, PPRDATA, &data) != 0) {
        std::perror("parport_probe: claim");
        return 1;
    }
    std::printf("claimed data=%d\n", data);
    std::fflush(stdout);
    struct stat status;
    while (stat(until.c_str(), &status) != 0)
        Pause();
    ioctl(device, PPRELEASE);
    close(device);
    return 0;
}

int KillWhenHigh(pid_t program) {
    if (ioperm(FirstPortData, 1, 1) != 0) {
        std::perror("parport_probe: ioperm");
        return 2;
    }
    // The next change of the second raises it; the limit only guards against a hang, since the
    // guest's processor is slow on a busy host.
    const auto limit = std::chrono::seconds(120);
    const auto end = std::chrono::steady_clock::now() + limit;
    while ((inb(FirstPortData) & 1) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            std::printf("D0 did not go high within %lld s\n", static_cast<long long>(limit.count()));
            return 1;
        }
    }
    kill(program, SIGKILL);
    std::printf("killed while D0 was high\n");
    return 0;
}

bool BecomeUser(char** args, int count) {
    const uid_t uid = static_cast<uid_t>(std::atoi(args[0]));
    const gid_t gid = static_cast<gid_t>(std::atoi(args[1]));
    gid_t groups[1] = {count > 2 ? static_cast<gid_t>(std::atoi(args[2])) : gid};
    return setgroups(1, groups) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

} // namespace

int main(int argc, char** argv) {
    int next = 1;
    if (argc > next && std::strcmp(argv[next], "--as") == 0) {
        int ids = 0;
        while (next + 1 + ids < argc && std::isdigit(static_cast<unsigned char>(argv[next + 1 + ids][0])))
            ++ids;
        if (ids < 2 || !BecomeUser(argv + next + 1, ids)) {
            std::perror("parport_probe: --as");
            return 2;
        }
        next += 1 + ids;
    }
    const std::string mode = argc > next ? argv[next] : "";
    if (mode == "pulse")
        return Pulse();
    if (mode == "exec" && argc > next + 1) {
        execv(argv[next + 1], argv + next + 1);
        std::perror("parport_probe: exec");
        return 2;
    }
    if (mode == "stop-while-waiting")
        return StopWhileWaiting();
    if (mode == "read")
        return Read();
    if ((mode == "hold" || mode == "hold-high") && argc > next + 1)
        return Hold(argv[next + 1], mode == "hold" ? 0 : 1);
    if (mode == "tick-on-request")
        return TickOnRequest();
    if (mode == "claim" && argc > next + 1)
        return ClaimLikeOtherPrograms(argv[next + 1]);
    if (mode == "kill-when-high" && argc > next + 1)
        return KillWhenHigh(static_cast<pid_t>(std::atoi(argv[next + 1])));
    std::fprintf(
        stderr,
        "usage: parport_probe [--as UID GID [GROUP]] pulse|read|stop-while-waiting|hold FILE|hold-high FILE|"
        "tick-on-request|claim FILE|exec PROGRAM|kill-when-high PID\n");
    return 2;
}
