#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>

// An X server of the test's own (Xvfb), named by DISPLAY while it lives. It picks a free display
// itself: a number chosen here could be taken at the same moment by another server on the
// machine, also one in a chroot, which shares the abstract sockets of the host's displays.
class XServer {
  public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Whether it took a display; if not, what was waited for and what Xvfb said.
    const testing::AssertionResult& Started() const { return started_; }
    // Takes the server away at once, as a crash of the X server would.
    void Kill();

  private:
    testing::AssertionResult started_;
    pid_t pid_ = -1;
    std::string previousDisplay_;
};
