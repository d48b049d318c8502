/*
 * Reads and writes button and status bar state by sending messages to the native windows, so the
 * texts live in the controls and not in these objects. Strings are UTF-8 on the program's side and
 * UTF-16 on the window's. Panel access passes an index check first; the hint belongs to a separate
 * tooltip window, addressed through the tool that HintTool builds for the bar.
 */
#include "Dpi.h"
#include "Win32Native.h"

#include <commctrl.h>

TButton::TButton(std::string name, std::unique_ptr<Native> native)
    : name_(std::move(name)), native_(std::move(native)) {}

TButton::~TButton() = default;

std::string TButton::Caption() const {
    return win32::WindowText(native_->handle);
}

TStatusBar::TStatusBar(std::string name, std::unique_ptr<Native> native)
    : name_(std::move(name)), native_(std::move(native)) {}

TStatusBar::~TStatusBar() = default;

int TStatusBar::PanelCount() const {
    return static_cast<int>(SendMessageW(native_->handle, SB_GETPARTS, 0, 0));
}

namespace {

// With three panels, index 2 passes and 3 throws, as does any negative index.
void CheckPanel(const TStatusBar& bar, int index) {
    if (index < 0 || index >= bar.PanelCount())
        throw Exception("Status bar " + bar.Name() + " has no panel " + std::to_string(index));
}

} // namespace

std::string TStatusBar::PanelText(int index) const {
    CheckPanel(*this, index);
    const auto length = LOWORD(SendMessageW(native_->handle, SB_GETTEXTLENGTHW, index, 0));
    // SB_GETTEXTW also writes a terminating null, hence the extra character, which the resize
    // drops again.
    std::wstring text(length + 1, L'\0');
    SendMessageW(native_->handle, SB_GETTEXTW, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return win32::Narrow(text);
}

void TStatusBar::SetPanelText(int index, const std::string& text) {
    CheckPanel(*this, index);
    SendMessageW(native_->handle, SB_SETTEXTW, index, reinterpret_cast<LPARAM>(win32::Widen(text).c_str()));
}

namespace {

// Longer hints wrap at this width (at 96 dpi) rather than run across the screen.
constexpr int HintWidth = 300;

} // namespace

std::string TStatusBar::Hint() const {
    // Older common controls copy the whole text whatever the size given, so the buffer is ample.
    std::wstring text(1024, L'\0');
    TTTOOLINFOW tool = win32::HintTool(native_->handle);
    tool.lpszText = text.data();
    SendMessageW(native_->hint, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
    text.resize(wcslen(text.c_str()));
    return win32::Narrow(text);
}

void TStatusBar::SetHint(const std::string& hint) {
    std::wstring text = win32::Widen(hint);
    // Setting a maximum width is what lets a tooltip wrap. It is worked out anew with each hint,
    // from the window's density at that time: 300 becomes 450 at 144 dpi.
    SendMessageW(native_->hint, TTM_SETMAXTIPWIDTH, 0,
                 win32::ScaleToDpi(HintWidth, win32::WindowDpi(native_->handle)));
    TTTOOLINFOW tool = win32::HintTool(native_->handle);
    tool.lpszText = text.data();
    SendMessageW(native_->hint, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}
