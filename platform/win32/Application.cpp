/*
 * Runs the main thread's message loop: Run shows the main form and dispatches messages until the
 * loop ends, while ProcessMessages drains what is already queued in the middle of other work. Both
 * hand messages to Dispatch, which offers them to the form's keyboard navigation first.
 */
#include "Thread.h"
#include "Win32Native.h"

namespace {

void Dispatch(MSG& msg) {
    if (win32::IsFormNavigation(msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

} // namespace

TApplication::TApplication() : native_(std::make_unique<Native>()) {}

TApplication::~TApplication() {
    // Destroys the forms while the application's other members still exist.
    forms_.clear();
}

void TApplication::Initialize() {
    win32::RegisterWindowClasses();
}

void TApplication::Run() {
    if (TForm* main = MainForm())
        main->Show();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        Dispatch(msg);
    // Reached when GetMessageW returns 0 for WM_QUIT, or -1 for an error.
    TThread::ShutdownAll();
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Leave it for Run's loop, which it is meant to end.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        Dispatch(msg);
    }
}

void TApplication::ShowException(const Exception& error) {
    MessageBoxW(GetActiveWindow(), win32::Widen(error.Message()).c_str(), win32::Widen(title_).c_str(),
                MB_OK | MB_ICONERROR);
}
