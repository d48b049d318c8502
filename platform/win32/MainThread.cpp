#include "ThreadBackend.h"

#include <windows.h>

namespace {

constexpr UINT RunMessage = WM_APP;

struct Request {
    void (*run)(void*);
    void* call;
};

LRESULT CALLBACK ServeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == RunMessage) {
        const auto* request = reinterpret_cast<const Request*>(lParam);
        request->run(request->call);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateServeWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ServeProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OrvanticMainThread";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
}

// A message-only window of the main thread: static initialisation runs there. Messages sent to
// it are served wherever that thread takes messages, modal loops such as message boxes included.
const HWND serveWindow = CreateServeWindow();

} // namespace

namespace main_thread {

void RunAndWait(void (*run)(void*), void* call) {
    Request request{run, call};
    SendMessageW(serveWindow, RunMessage, 0, reinterpret_cast<LPARAM>(&request));
}

void ServeUntil(const std::function<bool()>& done) {
    while (!done()) {
        // Only messages sent from other threads are served: the windows are going away, and
        // posted input must not reach them any more.
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_SENDMESSAGE, 0);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

} // namespace main_thread
