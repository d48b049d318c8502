#!/usr/bin/env bash
# Installs the Debian packages a build needs, and only when something is missing.
# Usage: install-deps.sh [linux|bench|all|wine32]
#   linux: the Linux program and its tests; bench: also the benchmark's plotter;
#   all: also the Windows cross build and Wine.
#   wine32: 32-bit Wine, and qemu-user to run it where the kernel runs no 32-bit programs.
set -euo pipefail

what=${1:-all}

if [ "$what" = wine32 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }
    has() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
    # Debian 12's qemu 7.2 starts simple 32-bit programs but not Wine; the backports' qemu 10 does.
    qemu_new_enough() {
        has qemu-user && dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user)" ge 1:10
    }
    has wine32:i386 && qemu_new_enough && exit 0

    . /etc/os-release
    backports="$VERSION_CODENAME-backports"
    if ! grep -rqsE "^[^#]*[[:space:]]$backports([[:space:]]|\$)" /etc/apt/sources.list /etc/apt/sources.list.d/; then
        # From the same mirror, checked with the same keyring, as the release's own entry.
        entry=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
            awk -v RS= -v suite="$VERSION_CODENAME" '$0 ~ "(^|\n)Suites:([^\n]* )?" suite "( |\n|$)"' |
            sed -n 's/^URIs: *\([^ ]*\).*/mirror=\1/p; s/^Signed-By: *\(.*\)/keyring=\1/p' || true)
        entry+=$'\n'$(sed -n "h; s/^deb \(\[[^]]*\] \)\?\([^ ]*\) $VERSION_CODENAME .*/mirror=\2/p; \
            g; s/^deb \[.*signed-by=\([^] ]*\).*\] [^ ]* $VERSION_CODENAME .*/keyring=\1/p" /etc/apt/sources.list 2>/dev/null || true)
        mirror=$(sed -n 's/^mirror=//p' <<<"$entry" | head -n1)
        keyring=$(sed -n 's/^keyring=//p' <<<"$entry" | head -n1)
        mirror=${mirror:-http://deb.debian.org/debian}
        keyring=${keyring:-/usr/share/keyrings/debian-archive-keyring.gpg}
        echo "Adding $backports from $mirror"
        printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' "$mirror" "$backports" "$keyring" |
            $sudo tee /etc/apt/sources.list.d/orvantic-backports.sources >/dev/null
    fi
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
    echo "Installing: wine32:i386 qemu-user/$backports"
    apt_get update -qq
    # Only qemu-user from the backports: -t would move every qemu package there.
    apt_get install -y -qq --no-install-recommends wine32:i386 "qemu-user/$backports" >/dev/null
    exit 0
fi

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libasound2-dev libgtest-dev xvfb xauth)
# The end-to-end tests press keys in the program's window on the virtual display.
packages+=(xdotool)
# The icon is rendered from its SVG at build time.
packages+=(librsvg2-bin icoutils)
if [ "$what" = bench ] || [ "$what" = all ]; then
    packages+=(gnuplot-nox)
fi
if [ "$what" = all ]; then
    # mingw-w64's win32 thread model: its runtime imports nothing that Windows XP lacks.
    packages+=(g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 googletest wine64)
    # Packing and checking the Debian package; Wine's own fonts, its window frames' symbols among them.
    packages+=(dpkg-dev lintian appstream desktop-file-utils fonts-wine)
    # The kernel test boots Debian's kernel under QEMU with a busybox initramfs.
    packages+=(qemu-system-x86 busybox-static)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
