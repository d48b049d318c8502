/*
 * Finds the density a window is drawn at and converts 96 dpi measures into pixels at that density.
 * WindowDpi tries the window's own density or, where that function is missing, its monitor's, and
 * falls back to the system's. The newer functions are looked up on first use and kept in static
 * variables. FrameAround falls back to an older call that takes no density.
 */
#include "Dpi.h"

#include <string>

namespace win32 {

namespace {

// Looked up at run time: the program also runs on systems older than these functions.
template <class Function> Function User32Function(const char* name) {
    // Null when user32.dll lacks the function, so callers test the pointer before they use it.
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int EffectiveDpi = 0; // MDT_EFFECTIVE_DPI

// From shcore.dll, which Windows has from 8.1 on; loaded by its full path in the system folder.
GetDpiForMonitorFunction LookUpGetDpiForMonitor() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // The call returns 0 on failure and the needed size when the buffer is too small; in both
    // cases folder holds no usable path.
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    // The library stays loaded, because the pointer returned from here leads into it and WindowDpi
    // keeps that pointer.
    HMODULE shcore = LoadLibraryW((std::wstring(folder, length) + L"\\shcore.dll").c_str());
    return shcore ? reinterpret_cast<GetDpiForMonitorFunction>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
}
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

} // namespace

UINT WindowDpi(HWND window) {
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow) {
        // A result of 0 means failure and leads straight to the system's density.
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    } else {
        static const auto getDpiForMonitor = LookUpGetDpiForMonitor();
        UINT dpiX = 0, dpiY = 0;
        if (getDpiForMonitor &&
            getDpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), EffectiveDpi, &dpiX,
                             &dpiY) == S_OK &&
            dpiY > 0)
            return dpiY;
    }
    return SystemDpi();
}

int ScaleToDpi(int designPixels, UINT dpi) {
    // MulDiv rounds to the nearest integer: 10 pixels at 120 dpi are 12.5 and become 13.
    return MulDiv(designPixels, static_cast<int>(dpi), DesignDpi);
}

// At 120 dpi a control with Left 5 and Width 5 spans 6 to 13, and a neighbour with Left 10 starts
// at 13. Scaling the width by itself would give 6, leaving a gap of one pixel.
RECT ScaleToDpi(const TBounds& bounds, UINT dpi) {
    return {ScaleToDpi(bounds.Left, dpi), ScaleToDpi(bounds.Top, dpi),
            ScaleToDpi(bounds.Left + bounds.Width, dpi), ScaleToDpi(bounds.Top + bounds.Height, dpi)};
}

RECT FrameAround(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto adjustForDpi =
        User32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    RECT frame{0, 0, clientWidth, clientHeight};
    if (!adjustForDpi || !adjustForDpi(&frame, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    return frame;
}

} // namespace win32
