#pragma once

#include "Forms.h"

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <utility>
#include <vector>

// The Win32 windows behind our classes; shared by the backend's files and its own tests.

struct TApplication::Native {};

// A control with the place the form description gives it at 96 dpi.
struct TPlacedControl {
    HWND handle;
    TBounds bounds;
    std::vector<int> partEdges; // a status bar's: the right edge of each part, -1 for the bar's edge
};

struct TForm::Native {
    const TForm* owner = nullptr;
    HWND window = nullptr;
    HFONT font = nullptr; // made for the density the form is laid out at
    TFontDescription fontDescription;
    std::vector<TPlacedControl> controls;
    int clientWidth = 0; // the client area's size at 96 dpi
    int clientHeight = 0;
    int background = COLOR_BTNFACE; // a system colour index
    HWND lastFocus = nullptr;       // the control that had the focus when the window was left
    std::vector<std::pair<HWND, TButton*>> buttons;
};

struct TButton::Native {
    HWND handle;
};

struct TStatusBar::Native {
    HWND handle;
    HWND hint; // the tooltip control that shows the bar's hint
};

namespace win32 {

// Registers our form's window class and the common controls, once.
void RegisterWindowClasses();

// Handles msg as a dialog would (Tab between controls, Enter for the default button) when it is
// meant for one of our forms; false when it still needs dispatching.
bool IsFormNavigation(MSG& msg);

// The tool of a control's tooltip, as the tooltip control knows it.
TTTOOLINFOW HintTool(HWND control);

// Our strings are UTF-8; Windows speaks UTF-16.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
// The system's description of an error code from GetLastError.
std::string ErrorText(DWORD error);
// A window's caption, or a control's text.
std::string WindowText(HWND window);

} // namespace win32
