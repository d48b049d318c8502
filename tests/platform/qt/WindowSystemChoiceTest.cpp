#include "qt/WindowSystemChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the compositors announce, shortened to the shell and what tells them apart.
const std::vector<std::string> mutter43 = {"wl_compositor", "wl_shm",  "wl_output",     "xdg_wm_base",
                                           "gtk_shell1",    "wl_seat", "wp_viewporter", "xdg_activation_v1"};
const std::vector<std::string> weston = {"wl_compositor", "wl_subcompositor",     "wp_viewporter",
                                         "xdg_wm_base",   "weston_desktop_shell", "wl_seat"};
const std::vector<std::string> sway = {"wl_compositor", "xdg_wm_base", "zxdg_decoration_manager_v1",
                                       "org_kde_kwin_server_decoration_manager", "wl_seat"};
const std::vector<std::string> kwinOld = {"wl_compositor", "xdg_wm_base",
                                          "org_kde_kwin_server_decoration_manager", "org_kde_plasma_shell"};
const std::vector<std::string> xdgDecorationOnly = {"wl_compositor", "xdg_wm_base",
                                                    "zxdg_decoration_manager_v1"};

} // namespace

TEST(WindowSystemChoice, X11ThroughXWaylandOnlyWhereTheCompositorDrawsNoTitleBarsAndQtWouldDrawItsPlainOne) {
    struct Case {
        const char* what;
        WindowSystemSetting setting;
        Globals globals;
        bool asked; // whether the compositor is to be asked at all
        bool throughXWayland;
    };
    const Case cases[] = {
        {"GNOME on Debian 12", {"", "wayland-0", "wayland", ":0", 6, 4}, mutter43, true, true},
        {"GNOME, Qt 6.7", {"", "wayland-0", "wayland", ":0", 6, 7}, mutter43, true, true},
        {"GNOME, Qt 6.8 draws GNOME's bar", {"", "wayland-0", "wayland", ":0", 6, 8}, mutter43, false, false},
        {"GNOME, Qt 7", {"", "wayland-0", "wayland", ":0", 7, 0}, mutter43, false, false},
        {"weston with XWayland", {"", "wayland-1", "", ":1", 6, 4}, weston, true, true},
        {"sway", {"", "wayland-1", "wayland", ":0", 6, 4}, sway, true, false},
        {"KDE's older protocol only", {"", "wayland-0", "wayland", ":1", 6, 4}, kwinOld, true, false},
        {"the standard protocol only",
         {"", "wayland-0", "wayland", ":1", 6, 4},
         xdgDecorationOnly,
         true,
         false},
        {"GNOME without XWayland", {"", "wayland-0", "wayland", "", 6, 4}, mutter43, false, false},
        {"the user's wayland", {"wayland", "wayland-0", "wayland", ":0", 6, 4}, mutter43, false, false},
        {"the user's xcb, obeyed by Qt", {"xcb", "wayland-0", "wayland", ":0", 6, 4}, mutter43, false, false},
        {"an X11 session", {"", "", "x11", ":0", 6, 4}, mutter43, false, false},
        {"a Wayland session without WAYLAND_DISPLAY: wayland-0, as Qt",
         {"", "", "wayland", ":0", 6, 4},
         mutter43,
         true,
         true},
        {"WAYLAND_DISPLAY in an X11 session, which Qt prefers",
         {"", "wayland-0", "x11", ":0", 6, 4},
         mutter43,
         true,
         true},
        {"no compositor answers: Qt's own choice",
         {"", "wayland-gone", "wayland", ":0", 6, 4},
         std::nullopt,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool asked = false;
        const bool chosen = ThroughXWayland(c.setting, [&] {
            asked = true;
            return c.globals;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(chosen, c.throughXWayland);
    }
}
