#pragma once

// GoogleTest's own hook for a platform's adaptations, found before its empty default. The C++
// library of mingw-w64's win32 thread model has no std::mutex or std::condition_variable; on
// Windows GoogleTest needs them only for Notification, which this gives it on a Windows event.

#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
  public:
    Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

  private:
    HANDLE event_;
};

} // namespace internal
} // namespace testing
