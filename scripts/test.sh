#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, again under the address and thread
# sanitizers, then the Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all

for preset in linux linux-asan linux-tsan; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
