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

# The shipped 32-bit Windows program. Its tests are left to the x86-64 build of the same code: this
# kind of machine runs no 32-bit programs, and wine64 runs only 64-bit ones (on a virtual display).
cmake --preset win32 -DORVANTIC_TESTS=OFF >/dev/null
cmake --build --preset win32
cmake --preset win64 >/dev/null
cmake --build --preset win64
xvfb-run -a ctest --preset win64

# The Debian package and the Windows zip, as a user meets them.
bash tests/packaging/check-packages.sh
