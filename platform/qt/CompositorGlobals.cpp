#include "CompositorGlobals.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdlib>

namespace {

void OnGlobal(void* globals, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    static_cast<std::vector<std::string>*>(globals)->emplace_back(interface);
}

void OnGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener = {&OnGlobal, &OnGlobalRemoved};

} // namespace

std::optional<std::vector<std::string>> CompositorGlobals() {
    // A connection handed over by the compositor is taken by whoever opens it first, and gone for Qt.
    if (std::getenv("WAYLAND_SOCKET"))
        return std::nullopt;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return std::nullopt;
    std::vector<std::string> globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    // The compositor announces every global before it answers the round trip.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        return std::nullopt;
    return globals;
}
