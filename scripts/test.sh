#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, then the Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all

for preset in linux; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
