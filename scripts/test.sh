#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, again under the address and thread
# sanitizers, then the Windows builds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all

for preset in linux linux-asan linux-tsan; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

# The Windows tests, on a virtual display, for both builds of the same code: the shipped 32-bit
# program under 32-bit Wine, and the x86-64 one under wine64.
cmake --preset win32 -DORVANTIC_TESTS=ON >/dev/null
cmake --build --preset win32
win32_skipped=""
if reason=$(bash scripts/enable-wine32.sh); then
    xvfb-run -a ctest --preset win32
else
    win32_skipped=${reason:-scripts/enable-wine32.sh failed}
    echo "Skipping the tests of the 32-bit Orvantic.exe: $win32_skipped" >&2
fi
cmake --preset win64 >/dev/null
cmake --build --preset win64
xvfb-run -a ctest --preset win64

# The Debian package and the Windows zip, as a user meets them.
bash tests/packaging/check-packages.sh

if [ -n "$win32_skipped" ]; then
    echo "SKIPPED: the tests of the 32-bit Orvantic.exe did not run: $win32_skipped" >&2
    # CI must run them: a skip there is a failure.
    [ "${CI:-}" != true ] || exit 1
fi
