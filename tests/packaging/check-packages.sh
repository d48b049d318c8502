#!/usr/bin/env bash
# Builds the Debian package from the release configuration and checks it with Debian's own tools,
# installs it into a throwaway root and starts the installed program there; then packs the Windows
# zip of the 32-bit build (which must have been built) and checks what it holds.
set -euo pipefail
cd "$(dirname "$0")/../.."

version=$(sed -n 's/^project(Orvantic VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

cmake --preset linux-release >/dev/null
cmake --build --preset linux-release
rm -f build/linux-release/orvantic_*.deb
cpack --preset linux-release >/dev/null
deb=build/linux-release/orvantic_${version}_amd64.deb

echo "== lintian $deb"
lintian --fail-on error,warning --info "$deb"

root=$(mktemp -d)
program=""
cleanup() {
    [ -z "$program" ] || kill -KILL "$program" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root"

echo "== appstreamcli, desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.orvantic.orvantic.metainfo.xml"
desktop-file-validate "$root/usr/share/applications/orvantic.desktop"

echo "== its dependencies, as apt would install it here"
apt-get install --simulate --no-install-recommends "$PWD/$deb" >/dev/null

# The program closes its window on SIGTERM once it has set up its handling of the signal: until
# then the signal would end it as any program, so that is waited for (the SigCgt mask in /proc).
echo "== the installed program, started offscreen and ended by SIGTERM"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/orvantic" &
program=$!
catches_sigterm() {
    local mask
    mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$program/status" 2>/dev/null) || return 1
    [ -n "$mask" ] && (((0x$mask >> 14) & 1))
}
for _ in $(seq 300); do
    catches_sigterm && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
catches_sigterm || { echo "the installed program did not come up" >&2; exit 1; }
kill -TERM "$program"
status=0
wait "$program" || status=$?
program=""
[ "$status" -eq 0 ] || { echo "the installed program ended with $status" >&2; exit 1; }
echo "started, and ended with 0"

echo "== the Windows zip"
cpack --preset win32 >/dev/null
zip=build/win32/Orvantic-${version}-win32.zip
listing=$(cmake -E tar tf "$zip" | sort)
expected=$(printf "Orvantic-$version-win32/%s\n" LICENSE.txt Orvantic.exe readme.txt | sort)
if [ "$listing" != "$expected" ]; then
    printf '%s holds:\n%s\nexpected:\n%s\n' "$zip" "$listing" "$expected" >&2
    exit 1
fi
echo "$zip: $(echo "$listing" | tr '\n' ' ')"
