#include "XServer.h"

#include "WholeProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

struct Line {
    std::string text;
    bool whole = false;    // up to its newline
    bool timedOut = false; // neither a newline nor the end came within the limit
};

// Reads from a pipe up to a newline, or up to the end where the writer goes first.
Line ReadLine(int pipe, std::chrono::milliseconds limit) {
    Line line;
    const auto end = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd readable{pipe, POLLIN, 0};
        const int ready = left > 0 ? poll(&readable, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            line.timedOut = ready == 0;
            return line;
        }
        char chunk[64];
        const ssize_t length = read(pipe, chunk, sizeof chunk);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return line;
        line.text.append(chunk, static_cast<std::size_t>(length));
        const std::size_t newline = line.text.find('\n');
        if (newline != std::string::npos) {
            line.text.resize(newline);
            line.whole = true;
            return line;
        }
    }
}

bool IsNumber(const std::string& text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

XServer::XServer() : started_(testing::AssertionFailure()) {
    static int servers = 0;
    const std::string errorsPath = ScratchFile("xvfb_" + std::to_string(++servers) + ".err");
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        started_ << "no pipe for Xvfb's display number: " << std::strerror(errno);
        return;
    }
    // Xvfb writes to the write end under its own number, so only our read end closes on exec.
    fcntl(ready[1], F_SETFD, 0);
    const std::vector<std::string> command = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten",
                                              "tcp"};
    const int errors = OpenForWriting(errorsPath);
    pid_ = errors >= 0 ? Spawn(command, {{STDERR_FILENO, errors}}) : -1;
    close(errors);
    close(ready[1]);
    if (pid_ < 0) {
        close(ready[0]);
        started_ << "cannot start " << CommandLine(command) << " (its standard error to " << errorsPath
                 << ")";
        return;
    }
    // Once it accepts connections, Xvfb writes the number and then, in a write of its own, the
    // newline; a write into a pipe whose reader has gone ends Xvfb. So the number is read up to the
    // newline, or up to the end if Xvfb gives up first, and the pipe stays open until then.
    const auto limit = std::chrono::seconds(60);
    const Line number = ReadLine(ready[0], limit);
    close(ready[0]);
    if (!number.whole || !IsNumber(number.text)) {
        kill(pid_, SIGKILL);
        const int status = WaitForExit(pid_);
        pid_ = -1;
        started_ << CommandLine(command) << ": waited for the display number, a line on descriptor "
                 << ready[1] << ", and got \"" << number.text << "\" "
                 << (number.timedOut ? "and no newline within " + std::to_string(limit.count()) + " s"
                                     : "before the end")
                 << "; Xvfb ended with " << DescribeStatus(status)
                 << (number.timedOut ? " (killed after the wait)" : "") << ". Its standard error:\n"
                 << ReadText(errorsPath);
        return;
    }
    const char* previous = std::getenv("DISPLAY");
    previousDisplay_ = previous ? previous : "";
    setenv("DISPLAY", (":" + number.text).c_str(), 1);
    started_ = testing::AssertionSuccess();
}

XServer::~XServer() {
    Kill();
    if (started_)
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
}

void XServer::Kill() {
    if (pid_ > 0 && kill(pid_, SIGKILL) == 0)
        WaitForExit(pid_);
    pid_ = -1;
}
