#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the choice between Qt's Wayland backend and X11 through XWayland rests on, as the program
// finds it before it makes its application object.
struct WindowSystemSetting {
    std::string userPlatform;   // QT_QPA_PLATFORM: the user's own choice, always obeyed
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string sessionType;    // XDG_SESSION_TYPE
    std::string x11Display;     // DISPLAY
    int qtMajor = 0;            // the Qt the program runs with, not the one it was built with
    int qtMinor = 0;
};

using Globals = std::optional<std::vector<std::string>>;

// Whether the window goes to X11 through XWayland rather than to Qt's Wayland backend: where the
// compositor draws no title bars for Wayland windows (GNOME's mutter, weston), a Qt older than 6.8
// draws its own plain one, with maximize and minimize buttons and the title cut short, while the
// compositor frames an X11 window as its other programs are framed. compositorGlobals is asked
// only where the answer depends on it.
bool ThroughXWayland(const WindowSystemSetting& setting, const std::function<Globals()>& compositorGlobals);

// The same for this process: its environment, the running Qt and the compositor it would reach.
bool ThroughXWayland();
