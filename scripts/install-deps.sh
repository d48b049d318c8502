#!/usr/bin/env bash
# Installs the Debian packages a build needs, and only when something is missing.
# Usage: install-deps.sh [linux|bench|all]
#   linux: the Linux program and its tests; bench: also the benchmark's plotter;
#   all: also the Windows cross build and Wine.
set -euo pipefail

what=${1:-all}
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libasound2-dev libgtest-dev xvfb xauth)
# The kernel test boots Debian's kernel under QEMU with a busybox initramfs.
packages+=(qemu-system-x86 busybox-static)
if [ "$what" = bench ] || [ "$what" = all ]; then
    packages+=(gnuplot-nox)
fi
if [ "$what" = all ]; then
    packages+=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest wine64)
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
