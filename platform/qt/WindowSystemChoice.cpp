#include "WindowSystemChoice.h"

#include "CompositorGlobals.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The protocols by which a compositor draws a window's frame itself: the standard one (KDE, sway,
// wlroots' others) and KDE's older one.
bool DrawsTitleBars(const std::vector<std::string>& globals) {
    return std::any_of(globals.begin(), globals.end(), [](const std::string& global) {
        return global == "zxdg_decoration_manager_v1" || global == "org_kde_kwin_server_decoration_manager";
    });
}

} // namespace

bool ThroughXWayland(const WindowSystemSetting& setting, const std::function<Globals()>& compositorGlobals) {
    if (!setting.userPlatform.empty() || setting.x11Display.empty())
        return false;
    // From 6.8 Qt draws GNOME's own style of bar, with the whole title and the buttons GNOME's
    // settings name.
    if (setting.qtMajor > 6 || (setting.qtMajor == 6 && setting.qtMinor >= 8))
        return false;
    // As Qt itself takes a session to be Wayland.
    if (setting.waylandDisplay.empty() && setting.sessionType != "wayland")
        return false;
    const Globals globals = compositorGlobals();
    // Where no compositor answers, Qt makes its own choice and falls back to X11 itself.
    return globals && !DrawsTitleBars(*globals);
}

bool ThroughXWayland() {
    WindowSystemSetting setting{Variable("QT_QPA_PLATFORM"), Variable("WAYLAND_DISPLAY"),
                                Variable("XDG_SESSION_TYPE"), Variable("DISPLAY")};
    std::sscanf(qVersion(), "%d.%d", &setting.qtMajor, &setting.qtMinor);
    return ThroughXWayland(setting, &CompositorGlobals);
}
