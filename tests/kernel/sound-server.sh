#!/usr/bin/env bash
# Lays out a sound server as this machine's Debian release ships it, for the kernel test's guest:
# the route's packages, fetched by name with apt-get download and unpacked (never installed here),
# then whatever their programs and plugins load that neither they nor this machine have, found by
# ldd and fetched from among the packages' own dependencies, and what this machine has, copied
# from it unless they need a newer version of it. Packages of data only (configuration) that they
# depend on come along. Kept in CACHE until the release offers another version of a named package.
# Usage: sound-server.sh pipewire|pulseaudio CACHE; prints the folder that holds the tree.
set -euo pipefail

route=$1
cache=$(mkdir -p "$2" && cd "$2" && pwd)
# What a desktop of the release has for the route; ALSA's "default" goes through the server.
case "$route" in
pipewire) named=(pipewire pipewire-bin pipewire-alsa libpipewire-0.3-modules libspa-0.2-modules wireplumber) ;;
pulseaudio) named=(pulseaudio pulseaudio-utils libasound2-plugins) ;;
*)
    echo "sound-server.sh: no route $route" >&2
    exit 2
    ;;
esac
# The session bus WirePlumber and PulseAudio look for, as a desktop session has it.
named+=(dbus-daemon dbus-session-bus-common)
# offered PACKAGE...: "NAME VERSION" for each the release has, at the version apt would fetch.
offered() {
    apt-cache policy "$@" 2>/dev/null |
        awk '/^[^ ]/ { name = substr($1, 1, length($1) - 1) } $1 == "Candidate:" && $2 != "(none)" { print name, $2 }'
}
# shellcheck source=/dev/null
. /etc/os-release
tree=$cache/$route-${VERSION_CODENAME:-$VERSION_ID}
# Kept while it was laid out by this script as it now stands and the release offers every named
# package at the version laid out (or apt knows none).
recipe="laid out by $(sha256sum "$0" | cut -c 1-16)"
if [ -f "$tree/complete" ] && grep -qxF "$recipe" "$tree/complete" &&
    [ -z "$(offered "${named[@]}" | grep -vxFf "$tree/complete" || true)" ]; then
    echo "$tree/root"
    exit 0
fi
mkdir -p "$cache"
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root" "$work/debs" "$work/data"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# fetch PACKAGE...: downloads them, each into a folder of its own, in one go; a name apt has no
# package for (a virtual one) is left out.
fetch() {
    local real
    [ $# -gt 0 ] || return 0
    real=$(offered "$@" | awk '{ print $1 }')
    [ -n "$real" ] || return 0
    # shellcheck disable=SC2086 # one package name a word
    (cd "$work/incoming" && apt-get download -q $real >>"$work/download.log" 2>&1) ||
        { cat "$work/download.log" >&2; return 1; }
}
# unpack DEB FOLDER: into the tree, the .deb kept in FOLDER (debs: its dependencies are followed).
unpack() {
    dpkg-deb -x "$1" "$root"
    dpkg-deb --show --showformat="\${Package} \${Version}\n" "$1" >>"$work/kept"
    mv "$1" "$work/$2/"
    # Of ALSA's plugins and their configuration only the route's own: libasound2-plugins' others
    # would bring FFmpeg and JACK.
    find "$root"/usr/lib/*/alsa-lib "$root/etc/alsa/conf.d" "$root/usr/share/alsa/alsa.conf.d" \
        \( -type f -o -type l \) ! -name "*${route%audio}*" -delete 2>/dev/null || true
}

mkdir -p "$work/incoming"
fetch "${named[@]}" || { echo "sound-server.sh: apt-get download failed" >&2; exit 1; }
for deb in "$work"/incoming/*.deb; do unpack "$deb" debs; done

# Prints "missing SONAME" and "host PATH" lines for what the tree's ELF files load.
scan() {
    local elves path file
    elves=$(find "$root" -type f \( -name '*.so*' -o -perm -u+x \) | while read -r file; do
        if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then echo "$file"; fi
    done)
    path=$({ grep '\.so' <<<"$elves" || true; } | xargs -r -n 1 dirname | sort -u | paste -sd:)
    while read -r file; do
        LD_LIBRARY_PATH=$path ldd "$file" 2>/dev/null | awk -v root="$root" '
            $2 == "=>" && $3 == "not" { print "missing " $1 }
            $2 == "=>" && $3 ~ /^\// && index($3, root) != 1 { print "host " $3 }'
    done <<<"$elves" | sort -u
}
# The names a package depends on, every alternative, without versions or architectures.
depends() {
    dpkg-deb -f "$1" Pre-Depends Depends | sed 's/^[A-Za-z-]*: //' | tr ',|' '\n' |
        sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/[[:space:]]//g' | grep -v '^$' | sort -u
}

# unmet DEB: the packages it depends on at a version that this machine's installed one does not
# satisfy (the release has updated them since this machine was installed): their files here may
# lack what the package was built against, as libdbus's private symbols of each version.
unmet() {
    local name relation version have
    dpkg-deb -f "$1" Pre-Depends Depends | sed 's/^[A-Za-z-]*: //' | tr ',|' '\n' |
        sed -nE 's/^[[:space:]]*([^[:space:]:(]+)(:[a-z0-9]+)?[[:space:]]*\((>=|=|>>)[[:space:]]*([^)[:space:]]+)\).*/\1 \3 \4/p' |
        while read -r name relation version; do
            have=$(dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$name" 2>/dev/null || true)
            [[ $have == "ii "* ]] || continue
            case $relation in
            '>=') relation=ge ;;
            '=') relation=eq ;;
            '>>') relation=gt ;;
            esac
            dpkg --compare-versions "${have#ii }" "$relation" "$version" || echo "$name"
        done
}

# The architecture of each package apt knows of the names given: "NAME all" and the like.
architectures() {
    [ $# -gt 0 ] || return 0
    apt-cache show --no-all-versions "$@" 2>/dev/null |
        awk '$1 == "Package:" { name = $2 } $1 == "Architecture:" { print name, $2 }'
}
# gives FILE: whether the package gives a library that is missing. Its listing is read whole
# first: with pipefail, a grep -q that stops at the first match would end the listing early with
# SIGPIPE, and a package with many files would count as giving nothing, now and then.
gives() {
    local names
    [ -n "$missing" ] || return 1
    names=$(dpkg-deb -c "$1" | awk '{ print $6 }' | sed 's|.*/||')
    grep -qxF "$missing" <<<"$names"
}

# Rounds over the dependencies of the route's packages and of those kept for their libraries:
# the configuration and data packages always (this machine may have them installed, but the guest
# needs their files), the others where this machine lacks them, kept if they give a missing
# library, and those at a version this machine's does not satisfy, kept. Until a round keeps nothing.
declare -A tried examined
for package in "${named[@]}"; do tried[$package]=1; done
while :; do
    found=$(scan)
    missing=$(awk '$1 == "missing" { print $2 }' <<<"$found")
    candidates=()
    needed=()
    for deb in "$work"/debs/*.deb; do
        [ -z "${examined[$deb]:-}" ] || continue
        examined[$deb]=1
        for candidate in $(depends "$deb"); do
            [ -z "${tried[$candidate]:-}" ] || continue
            tried[$candidate]=1
            candidates+=("$candidate")
        done
        for name in $(unmet "$deb"); do
            grep -q "^$name " "$work/kept" || needed+=("$name")
        done
    done
    wanted=()
    while read -r name architecture; do
        if [ "$architecture" = all ] || ! installed "$name"; then wanted+=("$name"); fi
    done < <(architectures "${candidates[@]}")
    fetch "${wanted[@]}" "${needed[@]}" || { echo "sound-server.sh: apt-get download failed" >&2; exit 1; }
    progress=0
    for file in "$work"/incoming/*.deb; do
        [ -f "$file" ] || continue
        if [[ " ${needed[*]} " == *" $(dpkg-deb -f "$file" Package) "* ]] || gives "$file"; then
            unpack "$file" debs
            progress=1
        elif [ "$(dpkg-deb -f "$file" Architecture)" = all ]; then
            unpack "$file" data
        else
            rm -f "$file"
        fi
    done
    [ $progress = 1 ] || break
done
if [ -n "$missing" ]; then
    echo "sound-server.sh: no package that $route depends on gives: $(echo "$missing" | paste -sd' ')" >&2
    exit 1
fi

# What this machine gives, where its folder really is; /lib and the like lead into /usr as here.
awk '$1 == "host" { print $2 }' <<<"$found" | while read -r library; do
    folder=$(realpath "$(dirname "$library")")
    mkdir -p "$root$folder"
    cp -L "$library" "$root$folder/"
done
for top in bin sbin lib lib64; do
    if [ -d "$root/$top" ] && [ ! -L "$root/$top" ]; then
        mkdir -p "$root/usr/$top"
        cp -a "$root/$top/." "$root/usr/$top/"
        rm -rf "${root:?}/$top"
    fi
    if [ -L "/$top" ]; then ln -sfn "$(readlink "/$top")" "$root/$top"; fi
done
rm -rf "$root"/usr/share/{doc,man,locale,lintian,bug}

rm -rf "$tree"
mkdir -p "$tree"
mv "$root" "$tree/root"
echo "$recipe" >>"$work/kept"
mv "$work/kept" "$tree/complete"
echo "$tree/root"
