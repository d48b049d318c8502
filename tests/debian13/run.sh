#!/usr/bin/env bash
# What a Debian 13 user runs, in a Debian 13 root made here with debootstrap: scripts/run.sh up to
# its display check, the linux preset's build and tests (the kernel test on Debian 13's own kernel
# among them), and the Debian package built there, installed with apt-get and started.
# The bare root is made once per machine and kept in /var/cache/orvantic, outside the clone, since
# each CI run starts from a fresh clone; with it the packages apt fetched. Each run works in a fresh
# copy of the bare root, so it installs what a new user installs.
# Usage: run.sh [prepare|check|all]
#   prepare: the root and the packages the checks use (downloads, and dpkg on one core: it can run
#   beside a build);
#   check: the builds and tests in the prepared root; all (the default): both. As root or through sudo.
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$PWD
phase=${1:-all}
suite=trixie
cache=/var/cache/orvantic
base=$cache/$suite-minbase   # the bare root
archives=$cache/$suite-apt   # the packages apt fetched for it
# This clone's copy of it, left for a look after the run; the clone's next run removes it. Clones on
# one machine have copies of their own, and take turns at each phase (the lock).
root=$cache/$suite-run-$(printf %s "$source" | md5sum | cut -c1-8)
build=/var/lib/orvantic-build # inside the root: the build folder, kept apart from the clone's own

if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "The Debian 13 check makes and enters a root of its own: it needs root or sudo." >&2; exit 1; }
    exec sudo bash "$source/tests/debian13/run.sh" "$@"
fi
# In a mount namespace of its own: whatever it mounts goes with its last process, however it ends.
# Marked by the environment: comparing with init's namespace fails where /proc/1 cannot be read
# (inside a container), and would then mount in the caller's.
if [ -z "${ORVANTIC_OWN_MOUNTS:-}" ]; then
    ORVANTIC_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$source/tests/debian13/run.sh" "$@"
fi

mounts_under() { findmnt -rn -o TARGET | grep "^$1/" | sort -r || true; }
unmount_all() {
    local target status=0
    for target in $(mounts_under "$root"); do umount "$target" || status=1; done
    return $status
}
# A root of an earlier run, or one whose making was cut off: never through a mount into the clone.
remove() {
    local target
    for target in $(mounts_under "$1"); do umount -l "$target"; done
    rm -rf --one-file-system "$1"
}
finish() {
    local status=$?
    unmount_all || { echo "could not unmount everything under $root" >&2; status=1; }
    exit $status
}
trap finish EXIT

in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c "set -euo pipefail; cd /root/orvantic; $1"
}
mount_all() {
    mount -t proc proc "$root/proc"
    mount -t sysfs sys "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
    mkdir -p "$root/root/orvantic" "$root$build" "$root/var/cache/apt/archives" "$archives" "$source/build"
    mount --bind "$source" "$root/root/orvantic"
    # Over the clone's build folder, in this namespace only: the host's builds keep theirs.
    mount --bind "$root$build" "$root/root/orvantic/build"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
}
step() {
    echo "== Debian 13: $1 (after $((SECONDS - started)) s)"
}
started=$SECONDS

prepare() {
    if [ ! -d "$base" ]; then
        remove "$base.new"
        # shellcheck source=scripts/debian-mirror.sh
        . scripts/debian-mirror.sh
        debian_mirror
        step "a minbase root, once for this machine: debootstrap $suite from $mirror into $base"
        if ! debootstrap --variant=minbase --keyring="$keyring" "$suite" "$base.new" "$mirror" >/dev/null; then
            tail -n 30 "$base.new/debootstrap/debootstrap.log" >&2 || true
            exit 1
        fi
        mv "$base.new" "$base"
    fi
    step "a fresh copy of the minbase root in $root"
    remove "$root"
    cp -a "$base" "$root"
    # A throwaway root: packages installed into it start no services, and dpkg need not wait for
    # each file to reach the disk.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod +x "$root/usr/sbin/policy-rc.d"
    echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
    mount_all
    step "scripts/install-deps.sh linux-tests"
    in_root 'bash scripts/install-deps.sh linux-tests'
    touch "$root/.orvantic-prepared"
    unmount_all
    step "prepared"
}

check() {
    [ -e "$root/.orvantic-prepared" ] || { echo "$root is not prepared: run $0 prepare first" >&2; exit 1; }
    mount_all
    in_root 'grep PRETTY_NAME /etc/os-release; uname -r'
    local log=$root$build/debian13.log out status=0
    step "scripts/run.sh, up to its display check"
    out=$(in_root 'env -u DISPLAY -u WAYLAND_DISPLAY bash scripts/run.sh' 2>&1) || status=$?
    echo "$out" >"$log"
    if [ $status != 1 ] || ! grep -q 'there is no display here' <<<"$out"; then
        echo "$out"
        echo "scripts/run.sh ended with $status, not at its display check" >&2
        exit 1
    fi
    step "the linux preset's build and its tests"
    in_root 'cmake --build --preset linux' | tee -a "$log"
    in_root 'ctest --preset linux --output-on-failure -E kernel_test'
    in_root 'ctest --preset linux --output-on-failure -V -R kernel_test'
    if grep -q 'warning:' "$log"; then
        grep -B2 -A4 'warning:' "$log"
        echo "the build on Debian 13 has warnings" >&2
        exit 1
    fi
    step "the Debian package, checked with Debian 13's tools"
    in_root 'bash tests/packaging/check-packages.sh deb'
    step "the package installed with apt-get, started and ended by SIGTERM"
    in_root 'apt-get install -y -q --no-install-recommends ./build/linux-release/orvantic_*_amd64.deb >/dev/null'
    in_root 'dpkg-query -W orvantic; bash tests/packaging/start-and-stop.sh orvantic'
    unmount_all
    step "passed"
}

mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
case "$phase" in
prepare) prepare ;;
check) check ;;
all) prepare && check ;;
*) echo "usage: $0 [prepare|check|all]" >&2; exit 2 ;;
esac
