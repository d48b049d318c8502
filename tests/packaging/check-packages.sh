#!/usr/bin/env bash
# Builds the Debian package from the release configuration and checks it with Debian's own tools,
# installs it into a throwaway root and starts the installed program there; then packs the Windows
# zip of the 32-bit build (which must have been built) and checks what it holds.
# Usage: check-packages.sh [all|deb]   deb: the Debian package only
set -euo pipefail
cd "$(dirname "$0")/../.."
what=${1:-all}

version=$(sed -n 's/^project(Orvantic VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

cmake --preset linux-release >/dev/null
cmake --build --preset linux-release
rm -f build/linux-release/orvantic_*.deb
cpack --preset linux-release >/dev/null
deb=build/linux-release/orvantic_${version}_amd64.deb

echo "== lintian $deb"
lintian --fail-on error,warning --info "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

echo "== the user guide, its wiring picture and the manual page's sections"
doc=$root/usr/share/doc/orvantic
grep -q '^## Wiring' "$doc/README.md" || { echo "$doc/README.md is not the user guide" >&2; exit 1; }
[ "$(head -c 8 "$doc/pinout.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    { echo "$doc/pinout.png is not a PNG picture" >&2; exit 1; }
for section in WIRING CLOCK "REPORTING BUGS"; do
    zgrep -q "^\.SH \"\?$section\"\?$" "$root/usr/share/man/man1/orvantic.1.gz" ||
        { echo "the manual page has no section $section" >&2; exit 1; }
done

echo "== appstreamcli, desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.orvantic.orvantic.metainfo.xml"
desktop-file-validate "$root/usr/share/applications/orvantic.desktop"

echo "== its dependencies, as apt would install it here"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Qt's Wayland backend, even where recommendations are not installed.
grep -qE '(^|, )qt6-wayland(,|$| )' <<<"$depends" || { echo "the package does not depend on qt6-wayland" >&2; exit 1; }
apt-get install --simulate --no-install-recommends "$PWD/$deb" >/dev/null

echo "== the installed program, started offscreen and ended by SIGTERM"
bash tests/packaging/start-and-stop.sh "$root/usr/bin/orvantic"

[ "$what" = all ] || exit 0
echo "== the Windows zip"
cpack --preset win32 >/dev/null
zip=build/win32/Orvantic-${version}-win32.zip
listing=$(cmake -E tar tf "$zip" | sort)
expected=$(printf "Orvantic-$version-win32/%s\n" LICENSE.txt Orvantic.exe pinout.png readme.txt | sort)
if [ "$listing" != "$expected" ]; then
    printf '%s holds:\n%s\nexpected:\n%s\n' "$zip" "$listing" "$expected" >&2
    exit 1
fi
echo "$zip: $(echo "$listing" | tr '\n' ' ')"
