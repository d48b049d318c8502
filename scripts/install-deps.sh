#!/usr/bin/env bash
# Installs the Debian packages a build needs, and only when something is missing.
# Usage: install-deps.sh [linux|linux-tests|bench|all|wine32]
#   linux: the Linux program and its unit tests; linux-tests: also what the kernel test, the
#   Wayland session test and the package checks use; bench: the Linux program and the benchmark's
#   plotter;
#   all: all of those, the Windows cross build, Wine and the Debian 13 check.
#   wine32: 32-bit Wine, and qemu-user to run it where the kernel runs no 32-bit programs.
set -euo pipefail

what=${1:-all}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Another install on the machine (an unattended upgrade, a second clone's test run) holds apt's locks
# for a while: wait for it rather than fail.
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }

if [ "$what" = wine32 ]; then
    has() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
    # Qemu 7.2 (Debian 12) starts simple 32-bit programs but not Wine; qemu 10 (Debian 13, and
    # Debian 12's backports) does.
    new_enough() { dpkg --compare-versions "$1" ge 1:10; }
    has wine32:i386 && has qemu-user && new_enough "$(dpkg-query -W -f='${Version}' qemu-user)" && exit 0

    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
    apt_get update -qq
    . /etc/os-release
    # The release's own qemu-user where it is new enough, else the one from its backports.
    qemu="qemu-user"
    if ! new_enough "$(apt-cache policy qemu-user | sed -n 's/^ *Candidate: *//p')"; then
        backports="$VERSION_CODENAME-backports"
        qemu="qemu-user/$backports"
        if ! grep -rqsE "^[^#]*[[:space:]]$backports([[:space:]]|\$)" /etc/apt/sources.list /etc/apt/sources.list.d/; then
            # From the same mirror, checked with the same keyring, as the release's own entry.
            # shellcheck source=scripts/debian-mirror.sh
            . "$(dirname "$0")/debian-mirror.sh"
            debian_mirror
            echo "Adding $backports from $mirror"
            printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' "$mirror" "$backports" "$keyring" |
                $sudo tee /etc/apt/sources.list.d/orvantic-backports.sources >/dev/null
            apt_get update -qq
        fi
    fi
    echo "Installing: wine32:i386 $qemu"
    # Only qemu-user from the backports: -t would move every qemu package there.
    apt_get install -y -qq --no-install-recommends wine32:i386 "$qemu" >/dev/null
    exit 0
fi

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libasound2-dev libpulse-dev libgtest-dev xvfb xauth)
# Qt's own Wayland backend: without it a Wayland session shows the window through XWayland, blurred
# where the desktop scales it, or not at all where there is no XWayland.
packages+=(qt6-wayland)
# Where the compositor draws no title bars, the program asks it for its globals before choosing a backend.
packages+=(libwayland-dev)
# The end-to-end tests press keys in the program's window on the virtual display.
packages+=(xdotool)
# The icon is rendered from its SVG at build time.
packages+=(librsvg2-bin icoutils)
# The clock's unit test makes a decimal-comma locale from the C library's locale sources.
packages+=(locales)
# The tone service's test names ticks across daylight saving in real zones (Europe/Berlin,
# Australia/Lord_Howe).
packages+=(tzdata)
if [ "$what" = bench ] || [ "$what" = all ]; then
    packages+=(gnuplot-nox)
fi
if [ "$what" = linux-tests ] || [ "$what" = all ]; then
    # The kernel test boots Debian's kernel under QEMU with a busybox initramfs.
    packages+=(qemu-system-x86 busybox-static)
    # Its own loopback card is built against the kernel's header packages, with the kernel's gcc.
    packages+=(make)
    # Packing and checking the Debian package.
    packages+=(dpkg-dev lintian appstream desktop-file-utils)
    # The Wayland session test runs a headless compositor of its own (with XWayland beside it in one
    # case: xwayland below) and presses keys there.
    packages+=(sway wtype)
    # The GNOME session test runs Debian's headless mutter with the XWayland it starts, on a D-Bus
    # session bus of its own, reads the window's properties there and the program's connections (ss).
    packages+=(mutter xwayland dbus x11-utils iproute2)
    # The hung-server test runs a PulseAudio server of its own, which the program reaches through
    # ALSA's pulse plugin.
    packages+=(pulseaudio pulseaudio-utils libasound2-plugins)
fi
if [ "$what" = all ]; then
    # The cross compilers and Wine, with Wine's own fonts (its window frames' symbols among them).
    # mingw-w64's win32 thread model: its runtime imports nothing that Windows XP lacks.
    packages+=(g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 googletest wine64 fonts-wine)
    # The Windows builds' ticks are heard through Wine's PulseAudio driver, on a server of the test's own.
    packages+=(pulseaudio)
    # The Debian 13 root the test command makes.
    packages+=(debootstrap)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
