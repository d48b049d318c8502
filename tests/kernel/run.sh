#!/usr/bin/env bash
# Runs the program's own Acquire on Debian's own kernel: boots the kernel that linux-image-amd64
# stands for under QEMU (software emulation), with an initramfs made here of busybox, the kernel's
# parport, parport_pc, ppdev and lp modules, the probe and ./init, which runs the cases. Two boots:
# one with a parallel port at 0x378, one without any.
# Usage: run.sh PROBE WORKDIR
set -euo pipefail

probe=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
cache=$(cd "$here/../.." && pwd)/build/kernel # the kernel, kept between runs and builds

# The kernel package's own files, fetched once; never installed on this machine.
package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }' || true)
if [ -z "$package" ]; then
    package=$(ls -t "$cache" 2>/dev/null | grep '^linux-image-' | head -n 1 || true)
    [ -n "$package" ] || { echo "kernel_test: apt knows no linux-image-amd64 (run apt-get update)" >&2; exit 1; }
fi
kernel=$cache/$package
modules=(kernel/drivers/parport/parport.ko kernel/drivers/parport/parport_pc.ko
         kernel/drivers/char/ppdev.ko kernel/drivers/char/lp.ko)
if [ ! -f "$kernel/vmlinuz" ]; then
    mkdir -p "$cache"
    fetch=$(mktemp -d "$cache/fetch.XXXXXX")
    (cd "$fetch" && apt-get download -q "$package" >download.log 2>&1) || { cat "$fetch/download.log" >&2; exit 1; }
    members=(./boot/vmlinuz-*)
    for module in "${modules[@]}"; do members+=("./lib/modules/*/$module"); done
    # Only the few files the guest needs, out of the package's 400 MB.
    dpkg-deb --fsys-tarfile "$fetch"/*.deb | tar -x -C "$fetch" --wildcards "${members[@]}"
    mkdir -p "$kernel.new/modules"
    mv "$fetch"/boot/vmlinuz-* "$kernel.new/vmlinuz"
    for module in "${modules[@]}"; do mv "$fetch"/lib/modules/*/"$module" "$kernel.new/modules/"; done
    rm -rf "$fetch"
    mv "$kernel.new" "$kernel"
fi

# The initramfs, made afresh for this probe and init.
rm -rf "$work"
mkdir -p "$work/root/bin" "$work/root/modules" "$work/root/proc" "$work/root/sys" "$work/root/dev" "$work/root/tmp"
cp /bin/busybox "$work/root/bin/busybox"
cp "$here/init" "$work/root/init"
cp "$probe" "$work/root/probe"
cp "$kernel"/modules/*.ko "$work/root/modules/"
(cd "$work/root" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null) >"$work/initramfs.cpio"

failures=0
boot() {
    local name=$1 console=$work/console-$1.log start=$SECONDS
    shift
    timeout 120 qemu-system-x86_64 -nodefaults -no-reboot -display none -accel tcg -m 256 \
        -kernel "$kernel/vmlinuz" -initrd "$work/initramfs.cpio" \
        -append "console=ttyS0 panic=-1 quiet orvantic.boot=$name" \
        -serial "file:$console" "$@" || true
    grep -E '^(ok|not ok) - ' "$console" | sed "s/^/[$name] /" || true
    if grep -q '^orvantic-kernel-test: 0 failed' "$console"; then
        echo "[$name] boot and cases: $((SECONDS - start)) s"
    else
        failures=$((failures + 1))
        echo "[$name] FAILED; the end of the guest's console ($console):"
        tail -n 60 "$console"
    fi
}

echo "kernel: $package"
boot port -parallel null
boot noport -parallel none
exit $((failures > 0))
