#!/usr/bin/env bash
# Makes this machine run 32-bit Windows programs under Wine, for the tests of the shipped 32-bit
# Orvantic.exe. Where the kernel executes no 32-bit programs (the virtual machines of our CI kind),
# binfmt_misc hands them to qemu's user-mode emulator; that registration is kernel state, lost at
# every boot, so it is made again on every run.
# Exit code 0 when 32-bit Wine starts; otherwise 1, with the reason as the only line on standard
# output. Everything else goes to standard error.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

loader=/usr/lib/wine/wine
binfmt=/proc/sys/fs/binfmt_misc
handler=$binfmt/qemu-i386
interpreter=/usr/libexec/qemu-binfmt/i386-binfmt-P
# The ELF header of an i386 executable or shared object, as qemu registers it.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

unavailable() {
    echo "$1"
    exit 1
}

privileged() { [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
starts() { "$loader" --version >/dev/null 2>&1; }

if ! bash scripts/install-deps.sh wine32 >&2; then
    privileged || unavailable "installing 32-bit Wine needs root or sudo, and there is neither"
    unavailable "32-bit Wine or qemu-user could not be installed"
fi
if ! privileged; then
    starts && exit 0
    unavailable "registering qemu-i386 with binfmt_misc needs root or sudo, and there is neither"
fi

# Where 32-bit Wine starts, natively or through a handler an earlier run made during this boot (so
# for this kernel), nothing is changed: another test run on the machine may be starting 32-bit
# programs through that handler at this moment, and would fail while it is away.
starts && exit 0
# A handler that does not serve is replaced; a kernel that runs 32-bit programs itself needs none.
if [ -e "$handler" ]; then
    echo -1 | as_root tee "$handler" >/dev/null || unavailable "cannot remove $handler"
fi
starts && exit 0

if [ ! -e "$binfmt/register" ]; then
    as_root mount -t binfmt_misc binfmt_misc "$binfmt" >&2 ||
        unavailable "this kernel runs no 32-bit programs, and binfmt_misc cannot be mounted to hand them to qemu"
fi
# O: qemu gets the program as an open file; P: it keeps the program's own argv[0]; F: the
# interpreter is opened now, so it also serves programs in other mount namespaces.
# Another run on the machine may register it at the same moment: then its handler serves.
printf '%s' ":qemu-i386:M::$magic:$mask:$interpreter:OPF" | as_root tee "$binfmt/register" >/dev/null ||
    starts || unavailable "cannot register qemu-i386 with binfmt_misc"
starts || unavailable "32-bit Wine does not start, even through qemu-i386"
