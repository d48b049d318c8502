#!/usr/bin/env bash
# Builds the exact loopback card (snd-exact.c) for the Debian kernel the kernel test boots, against
# that kernel's own header packages, fetched with apt-get download and unpacked (never installed
# here), with the compiler the kernel was built with (Debian 12's gcc-12, Debian 13's gcc-14: the
# release's own g++ brings it). Kept in CACHE until the sources here or the kernel change.
# Usage: build.sh KERNEL-PACKAGE CACHE (linux-image-6.1.0-59-amd64 and the like); prints the
# module's path.
set -euo pipefail

package=$1
cache=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
release=${package#linux-image-}
headers=linux-headers-$release
stamp=$(cat "$here/snd-exact.c" "$here/Kbuild" "$here/build.sh" | md5sum | cut -c1-12)
out=$cache/snd-exact-$release
if [ -f "$out/snd-exact.ko" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ]; then
    echo "$out/snd-exact.ko"
    exit 0
fi

# The header packages: the kernel's own, the common part and the kernel build tools it names.
tree=$cache/$headers
if [ ! -f "$tree/complete" ]; then
    rm -rf "$tree"
    (
        fetch=$(mktemp -d "$cache/fetch.XXXXXX")
        trap 'rm -rf "$fetch"' EXIT
        parts=$(apt-cache depends "$headers" 2>/dev/null |
            awk '$1 == "Depends:" && $2 ~ /^linux-(headers-.*-common|kbuild-)/ { print $2 }')
        [ -n "$parts" ] || { echo "build.sh: apt knows no $headers (run apt-get update)" >&2; exit 1; }
        # shellcheck disable=SC2086 # one package name a word
        (cd "$fetch" && apt-get download -q "$headers" $parts >download.log 2>&1) ||
            { cat "$fetch/download.log" >&2; exit 1; }
        mkdir -p "$fetch/root"
        for deb in "$fetch"/*.deb; do dpkg-deb -x "$deb" "$fetch/root"; done
        # The kernel's Makefile includes the common part by its installed path.
        sed -i "s|/usr/src/|$tree/usr/src/|" "$fetch/root/usr/src/$headers/Makefile"
        mv "$fetch/root" "$tree"
        touch "$tree/complete"
    )
fi

# Built in a copy: the sources' folder may be a clone that stays clean, or read-only.
rm -rf "$out"
build=$(mktemp -d "$cache/snd-exact.XXXXXX")
trap 'rm -rf "$build"' EXIT
cp "$here/snd-exact.c" "$here/Kbuild" "$build/"
# Without its BTF type information, which nothing here reads: Debian 13's kbuild would want
# pahole for it.
if ! make -C "$tree/usr/src/$headers" M="$build" CONFIG_DEBUG_INFO_BTF_MODULES= modules \
    >"$build/make.log" 2>&1; then
    cat "$build/make.log" >&2
    exit 1
fi
# A warning is a mistake here, as in the program's own build.
if grep -q 'warning:' "$build/make.log"; then
    cat "$build/make.log" >&2
    echo "build.sh: snd-exact.c has warnings" >&2
    exit 1
fi
mkdir -p "$out"
mv "$build/snd-exact.ko" "$out/"
echo "$stamp" >"$out/stamp"
echo "$out/snd-exact.ko"
