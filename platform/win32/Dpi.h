#pragma once

#include "FormDescription.h"

#include <windows.h>

// Forms are described in pixels at 96 dpi and laid out at the density of the monitor they are on.
// The per-monitor functions came with Windows 8.1 and 10; on older systems the system's density applies.

namespace win32 {

constexpr UINT DesignDpi = 96;

// The messages of a density change, which headers for older Windows lack.
constexpr UINT DpiChangedMessage = 0x02E0;       // WM_DPICHANGED, Windows 8.1 on
constexpr UINT GetDpiScaledSizeMessage = 0x02E4; // WM_GETDPISCALEDSIZE, Windows 10 1703 on

// The density the window is drawn at: its own where the system tracks that (Windows 10), its
// monitor's (Windows 8.1), else the system's.
UINT WindowDpi(HWND window);

int ScaleToDpi(int designPixels, UINT dpi);
// Scales the edges rather than the sizes, so that controls that meet at 96 dpi still meet.
RECT ScaleToDpi(const TBounds& bounds, UINT dpi);

// The window rectangle around a client area of the given size at the given density.
RECT FrameAround(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi);

} // namespace win32
