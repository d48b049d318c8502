#!/usr/bin/env bash
# Builds the Linux program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh linux
cmake --preset linux >/dev/null
cmake --build --preset linux --target orvantic

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Orvantic is a desktop program and there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "Start it from a desktop session, or on a virtual one: xvfb-run -a build/linux/orvantic" >&2
    exit 1
fi
exec build/linux/orvantic
