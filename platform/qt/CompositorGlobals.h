#pragma once

#include <optional>
#include <string>
#include <vector>

// The interfaces that the Wayland compositor Qt would connect to (WAYLAND_DISPLAY's, else
// wayland-0) offers as its globals; none where no compositor answers. The connection is closed
// again before this returns: Qt makes its own.
std::optional<std::vector<std::string>> CompositorGlobals();
