#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, again under the address and thread
# sanitizers, then the Windows builds, then what a Debian 13 user runs, in a Debian 13 root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all

# Making the Debian 13 root and installing into it (downloads, and dpkg on one core) runs beside the
# builds here; the builds and tests in that root come after them.
debian13_log=$(mktemp)
bash tests/debian13/run.sh prepare >"$debian13_log" 2>&1 &
debian13=$!
trap 'kill "$debian13" 2>/dev/null || true; rm -f "$debian13_log"' EXIT

for preset in linux linux-asan linux-tsan; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
# The Linux build's ticks as heard through a PulseAudio server of the test's own, Run pressed at
# chosen moments of the second: each run's first tick against its edge.
bash tests/heard/pulse-run.sh build/linux

# The Windows tests, on an X server of their own, for both builds of the same code: the shipped
# 32-bit program under 32-bit Wine, and the x86-64 one under wine64.
cmake --preset win32 -DORVANTIC_TESTS=ON >/dev/null
cmake --build --preset win32
win32_skipped=""
if reason=$(bash scripts/enable-wine32.sh); then
    bash tests/with-x-server.sh -- ctest --preset win32
else
    win32_skipped=${reason:-scripts/enable-wine32.sh failed}
    echo "Skipping the tests of the 32-bit Orvantic.exe: $win32_skipped" >&2
fi
cmake --preset win64 >/dev/null
cmake --build --preset win64
bash tests/with-x-server.sh -- ctest --preset win64
# Both builds' ticks as heard through WASAPI, under Wine, on a sound server of the test's own.
if [ -z "$win32_skipped" ]; then
    bash tests/win32/heard/run.sh 32 build/win32 build/linux/heard_monitor
fi
bash tests/win32/heard/run.sh 64 build/win64 build/linux/heard_monitor

# The Debian package and the Windows zip, as a user meets them.
bash tests/packaging/check-packages.sh

debian13_status=0
wait "$debian13" || debian13_status=$?
cat "$debian13_log"
[ "$debian13_status" -eq 0 ] || { echo "Making the Debian 13 root failed" >&2; exit 1; }
bash tests/debian13/run.sh check

if [ -n "$win32_skipped" ]; then
    echo "SKIPPED: the tests of the 32-bit Orvantic.exe did not run: $win32_skipped" >&2
    # CI must run them: a skip there is a failure.
    [ "${CI:-}" != true ] || exit 1
fi
