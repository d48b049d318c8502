#!/usr/bin/env bash
# Runs the program's own port code on Debian's own kernel: boots the kernel that linux-image-amd64
# stands for under QEMU (software emulation), with an initramfs made here of busybox, the kernel's
# parport, parport_pc, ppdev and lp modules, the probe and ./init, which runs the cases. Five boots:
# one with a parallel port at 0x378, one without any, one whose only port sits at 0x278, one with
# ports at 0x278 and 0x378, and one that runs the whole program (Qt offscreen) beside the printer
# driver, its port wired to QEMU's parallel chardev, where PORT_RECORDER stamps each write on the
# host, while QEMU's monitor presses Enter on the keyboard; the guest then starts the program once
# more and kills it while D0 is high. A sixth boot plays the program's tones through ALSA as a
# desktop without a sound server has it: into the kernel's loopback card through dmix, where
# SOUND_PROBE hears each one against its edge, and into an emulated Intel HDA card. Three more
# boots run the whole program (RECORDING_PROGRAM: its port a recording of each write on the guest's
# clock) with its tones through ALSA's "default" into the test's own loopback card (card/), one
# route each: dmix, PipeWire with WirePlumber, and PulseAudio, as this machine's Debian release
# ships them (fetched and laid out by sound-server.sh); HEARD_PROBE hears each tick against the
# true second and the edge, and prints one "heard ROUTE: ..." line per route; on the exact card
# (loaded as two cards) the same boots then go on with a user's events, each with a line of its
# own (./events): dmix suspended and resumed and its card unplugged and plugged in again, PipeWire's
# and PulseAudio's stream moved to the second card, PulseAudio's to a sink with a long delay.
# Usage: run.sh PROBE WORKDIR PROGRAM PORT_RECORDER SOUND_PROBE HEARD_PROBE RECORDING_PROGRAM
# ORVANTIC_KERNEL_BOOTS names the boots to run (default: all of port noport farport twoports program
# sound dmix pipewire pulseaudio); ORVANTIC_HEARD_TICKS the ticks each heard boot hears (12);
# ORVANTIC_HEARD_LOGS=1 puts the sound servers' logs in each heard boot's console log;
# ORVANTIC_HEARD_CARD=aloop has the heard boots play into snd-aloop rather than the test's own
# loopback card.
set -euo pipefail

probe=$1
work=$2
program=$3
recorder=$4
sound_probe=$5
heard_probe=$6
recording_program=$7
all_boots="port noport farport twoports program sound dmix pipewire pulseaudio"
boots=${ORVANTIC_KERNEL_BOOTS:-$all_boots}
for name in $boots; do
    [[ " $all_boots " == *" $name "* ]] || { echo "kernel_test: no boot named $name (boots: $all_boots)" >&2; exit 2; }
done
heard_ticks=${ORVANTIC_HEARD_TICKS:-12}
heard_logs=${ORVANTIC_HEARD_LOGS:+orvantic.logs}
# The heard boots' card: the test's own (card/, built here against the kernel's header packages),
# whose positions are exact as a real card's DMA position is. snd-aloop moves its positions once
# per kernel tick (4 ms) and ALSA stamps them when asked, so the sound servers, which time a card
# by a position and its timestamp, took it for further behind than it was: their tones came 1 to
# 4 ms early, by a different amount each boot.
heard_card=${ORVANTIC_HEARD_CARD:-exact}
case "$heard_card" in
aloop | exact) ;;
*) echo "kernel_test: no loopback card named $heard_card (cards: aloop exact)" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
cache=$(cd "$here/../.." && pwd)/build/kernel # the kernel, kept between runs and builds

# The kernel package's own files, fetched once; never installed on this machine.
package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }' || true)
if [ -z "$package" ]; then
    # The newest one fetched before.
    for candidate in "$cache"/linux-image-*/; do
        candidate=${candidate%/}
        if [ -d "$candidate" ] && { [ -z "$package" ] || [ "$candidate" -nt "$cache/$package" ]; }; then
            package=${candidate##*/}
        fi
    done
    [ -n "$package" ] || { echo "kernel_test: apt knows no linux-image-amd64 (run apt-get update)" >&2; exit 1; }
fi
kernel=$cache/$package
modules=(kernel/drivers/parport/parport.ko kernel/drivers/parport/parport_pc.ko
         kernel/drivers/char/ppdev.ko kernel/drivers/char/lp.ko kernel/drivers/input/evdev.ko
         kernel/sound/soundcore.ko kernel/sound/core/snd.ko kernel/sound/core/snd-timer.ko
         kernel/sound/core/snd-pcm.ko kernel/sound/drivers/snd-aloop.ko kernel/sound/core/snd-hwdep.ko
         kernel/sound/hda/snd-hda-core.ko kernel/sound/hda/snd-intel-sdw-acpi.ko
         kernel/sound/hda/snd-intel-dspcfg.ko kernel/sound/pci/hda/snd-hda-codec.ko
         kernel/drivers/leds/trigger/ledtrig-audio.ko kernel/sound/pci/hda/snd-hda-codec-generic.ko
         kernel/sound/pci/hda/snd-hda-intel.ko)
# Needed only where a release ships it: Debian 12's HDA codecs depend on ledtrig-audio, Debian 13's
# no longer. A module that a release builds into its kernel, and an optional one it does not ship,
# go into the cache's not-shipped list instead; the guest loads the modules it finds.
optional=(kernel/drivers/leds/trigger/ledtrig-audio.ko)
missing=0
for module in "${modules[@]}"; do
    [ -f "$kernel/modules/$(basename "$module")" ] || grep -qxF "$module" "$kernel/not-shipped" 2>/dev/null || missing=1
done
if [ ! -f "$kernel/vmlinuz" ] || [ $missing = 1 ]; then
    rm -rf "$kernel" "$kernel.new"
    mkdir -p "$cache"
    # In a subshell of its own, so that its clean-up trap leaves the rest of the script alone: a
    # download that fails half-way leaves nothing behind.
    (
        fetch=$(mktemp -d "$cache/fetch.XXXXXX")
        trap 'rm -rf "$fetch" "$kernel.new"' EXIT
        (cd "$fetch" && apt-get download -q "$package" >download.log 2>&1) || { cat "$fetch/download.log" >&2; exit 1; }
        # Debian 12 keeps the modules under /lib, plain; Debian 13 under /usr/lib, xz-compressed.
        members=(./boot/vmlinuz-* "./*lib/modules/*/modules.builtin")
        for module in "${modules[@]}"; do members+=("./*lib/modules/*/$module*"); done
        # Only the few files the guest needs, out of the package's 400 MB. tar names each member
        # that a release builds in rather than ships, and fails for it: the list below decides.
        dpkg-deb --fsys-tarfile "$fetch"/*.deb | tar -x -C "$fetch" --wildcards "${members[@]}" 2>/dev/null || true
        mkdir -p "$kernel.new/modules"
        mv "$fetch"/boot/vmlinuz-* "$kernel.new/vmlinuz"
        builtin=$(cat "$fetch"/{,usr/}lib/modules/*/modules.builtin 2>/dev/null || true)
        touch "$kernel.new/not-shipped"
        for module in "${modules[@]}"; do
            file=""
            for candidate in "$fetch"/{,usr/}lib/modules/*/"$module"{,.xz}; do
                [ -f "$candidate" ] && file=$candidate
            done
            case "$file" in
            *.ko) mv "$file" "$kernel.new/modules/" ;;
            *.ko.xz) busybox xz -dc "$file" >"$kernel.new/modules/$(basename "$module")" ;;
            *)
                grep -qxF "$module" <<<"$builtin" || [[ " ${optional[*]} " == *" $module "* ]] ||
                    { echo "kernel_test: $package holds no $module" >&2; exit 1; }
                echo "$module" >>"$kernel.new/not-shipped"
                ;;
            esac
        done
        mv "$kernel.new" "$kernel"
    )
fi

# The initramfs, made afresh for this probe and init.
rm -rf "$work"
mkdir -p "$work/root/bin" "$work/root/modules" "$work/root/proc" "$work/root/sys" "$work/root/dev" "$work/root/tmp"
cp /bin/busybox "$work/root/bin/busybox"
cp "$here/init" "$here/heard" "$here/events" "$work/root/"
cp "$probe" "$work/root/probe"
cp "$kernel"/modules/*.ko "$work/root/modules/"
(cd "$work/root" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null) >"$work/initramfs.cpio"

# The program with the libraries and Qt plugins it loads, appended for the program's boot. Each
# file goes where its folder really is, and /lib and /lib64 lead there as on this machine.
# copy ROOT FILE: FILE into the tree at ROOT; with_libraries ROOT FILE...: with what each loads.
copy() {
    local folder
    folder=$(realpath "$(dirname "$2")")
    mkdir -p "$1$folder"
    cp -L "$2" "$1$folder/"
}
with_libraries() {
    local root=$1 file library
    shift
    for top in lib lib64; do
        [ -L "/$top" ] && [ ! -e "$root/$top" ] && ln -s "$(readlink "/$top")" "$root/$top"
    done
    for file in "$@"; do
        for library in $(ldd "$file" | awk '$3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'); do
            copy "$root" "$library"
        done
    done
}
mkdir -p "$work/program"
cp "$program" "$work/program/orvantic"
cp "$recording_program" "$work/program/orvantic_recording_port"
qt_plugins=$(realpath "$(dirname "$(ldd "$program" | awk '/libQt6Core/ { print $3 }')")")/qt6/plugins
qt=("$qt_plugins"/platforms/libqoffscreen.so "$qt_plugins"/generic/libqevdevkeyboardplugin.so)
for plugin in "${qt[@]}"; do copy "$work/program" "$plugin"; done
with_libraries "$work/program" "$program" "$recording_program" "${qt[@]}"
(cd "$work/program" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null) |
    cat "$work/initramfs.cpio" - >"$work/initramfs-program.cpio"

# The sound probe with alsa-lib: the library and its configuration. Not this machine's ALSA
# plugins: the boots play through alsa-lib's own (hw, plug, dmix), and a route's server brings its
# plugin with its packages; libasound2-plugins, which the hung-server test installs here, would
# bring FFmpeg, 150 MB that the sound boot's guest has no memory for.
mkdir -p "$work/sound"
cp "$sound_probe" "$work/sound/sound_probe"
for config in /usr/share/alsa/alsa.conf /usr/share/alsa/{cards,ctl,pcm}/*; do
    copy "$work/sound" "$config"
done
with_libraries "$work/sound" "$sound_probe"
(cd "$work/sound" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null) >"$work/sound.cpio"
cat "$work/initramfs.cpio" "$work/sound.cpio" >"$work/initramfs-sound.cpio"

# no_timer_check: under software emulation on a busy host the kernel's check of the IO-APIC timer
# can time out and halt the boot ("IO-APIC + timer doesn't work"); the emulated timer works.
kernel_args="console=ttyS0 panic=-1 quiet no_timer_check"

# Each boot ends when its guest powers off after its cases. The limit only stops a guest that hangs:
# under software emulation a boot takes 4 to 20 s on an idle machine, and many times that on a busy one.
limit=600
# The guest stands in for a machine of its own, but its processor is a thread of this one: on a busy
# host it stalls, for milliseconds at a time, wherever other programs take its turn, and the boots
# that time the program's ticks see that as the program's lateness. Where this script may (as root),
# QEMU runs ahead of ordinary programs.
priority=()
[ "$(id -u)" -ne 0 ] || priority=(nice -n -10)

# qemu_failed NAME STATUS COMMAND...: what QEMU was, how it ended, what it said, and the end of the
# guest's console.
qemu_failed() {
    local name=$1 status=$2 console=$work/console-$1.log
    shift 2
    failures=$((failures + 1))
    if [ "$status" = 124 ]; then
        echo "[$name] FAILED: the guest did not power off within $limit s, and was stopped"
    else
        echo "[$name] FAILED: QEMU ended with exit status $status"
    fi
    echo "[$name] QEMU: $(printf '%q ' "$@")"
    echo "[$name] QEMU's standard error ($work/qemu-$name.err):"
    cat "$work/qemu-$name.err"
    echo "[$name] the end of the guest's console ($console):"
    tail -n 60 "$console"
}

wanted() { [[ " $boots " == *" $1 "* ]]; }

# The heard boots: the program's initramfs, ALSA's, the heard probe and the route's sound server.
failures=0
if wanted dmix || wanted pipewire || wanted pulseaudio; then
    mkdir -p "$work/heard/modules"
    cp "$heard_probe" "$work/heard/heard_probe"
    if [ "$heard_card" = exact ]; then
        if ! exact=$(bash "$here/card/build.sh" "$package" "$cache"); then
            echo "kernel_test: the exact loopback card could not be built for $package (above)" >&2
            exit 1
        fi
        cp "$exact" "$work/heard/modules/"
    fi
    with_libraries "$work/heard" "$heard_probe"
    (cd "$work/heard" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null) |
        cat "$work/initramfs-program.cpio" "$work/sound.cpio" - >"$work/initramfs-dmix.cpio"
fi
for route in pipewire pulseaudio; do
    wanted $route || continue
    if ! tree=$(bash "$here/sound-server.sh" "$route" "$cache"); then
        echo "[$route] FAILED: its packages could not be laid out (above)"
        failures=$((failures + 1))
        continue
    fi
    (cd "$tree" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null) |
        cat "$work/initramfs-dmix.cpio" - >"$work/initramfs-$route.cpio"
done

boot() {
    local name=$1 console=$work/console-$1.log start=$SECONDS image=$work/initramfs.cpio status=0
    [ -f "$work/initramfs-$1.cpio" ] && image=$work/initramfs-$1.cpio
    shift
    local command=(qemu-system-x86_64 -nodefaults -no-reboot -display none -accel tcg -m 256
        -kernel "$kernel/vmlinuz" -initrd "$image" -append "$kernel_args orvantic.boot=$name"
        -serial "file:$console" "$@")
    "${priority[@]}" timeout "$limit" "${command[@]}" 2>"$work/qemu-$name.err" || status=$?
    grep -E '^(ok|not ok) - |^# sound: ' "$console" | sed "s/^/[$name] /" || true
    if grep -q '^orvantic-kernel-test: 0 failed' "$console"; then
        echo "[$name] boot and cases: $((SECONDS - start)) s"
    else
        qemu_failed "$name" "$status" "${command[@]}"
    fi
}

# The program's boot: Enter once the window is up, Enter again once five ticks reached the port,
# and Enter once more for the run that the guest kills; its guard's 0 must be the last write.
run_program() {
    local console=$work/console-program.log writes=$work/port-writes.log start=$SECONDS status=0
    rm -f "$writes" "$work/monitor.in" "$work/monitor.out"
    mkfifo "$work/monitor.in" "$work/monitor.out"
    touch "$work/port" # the chardev's file; the recorder answers for it
    local command=(qemu-system-x86_64 -nodefaults -no-reboot -display none -accel tcg -m 512
        -kernel "$kernel/vmlinuz" -initrd "$work/initramfs-program.cpio"
        -append "$kernel_args orvantic.boot=program" -serial "file:$console"
        -chardev "parallel,id=port,path=$work/port" -device "isa-parallel,chardev=port"
        -monitor "pipe:$work/monitor")
    ORVANTIC_PORT_LOG=$writes LD_PRELOAD=$recorder "${priority[@]}" timeout "$limit" "${command[@]}" \
        2>"$work/qemu-program.err" &
    local qemu=$!
    exec 3<>"$work/monitor.in" # read-write: never waits for QEMU to open its end
    cat "$work/monitor.out" >/dev/null 2>&1 &
    local drain=$!
    # wait_for WHAT COMMAND...: until COMMAND succeeds, while QEMU runs (its limit is the boot's).
    local awaited=""
    wait_for() {
        awaited=$1
        shift
        until "$@"; do
            kill -0 $qemu 2>/dev/null || return 1
            sleep 0.1
        done
        awaited=""
    }
    ticks() { grep -c ' 1$' "$writes" 2>/dev/null || true; }
    ticked() { [ "$(ticks)" -ge 5 ]; }
    # said LINE: the guest's console holds that whole line (the serial line ends it with CR LF).
    # shellcheck disable=SC2317 # called through wait_for
    said() { grep -qE "^orvantic-kernel-test: $1"$'\r'"?\$" "$console" 2>/dev/null; }
    wait_for "the guest's line 'press Enter to run'" said 'press Enter to run' && echo "sendkey ret" >&3 &&
        wait_for "the guest's line 'running'" said 'running' &&
        wait_for "five rising edges at the host's port" ticked && echo "sendkey ret" >&3 &&
        wait_for "the guest's line 'press Enter to run again'" said 'press Enter to run again' &&
        echo "sendkey ret" >&3
    wait $qemu || status=$?
    exec 3>&-
    kill $drain 2>/dev/null || true
    wait $drain 2>/dev/null || true
    grep -E '^(ok|not ok) - ' "$console" | sed "s/^/[program] /" || true
    local edges
    edges=$(awk '$2 == 1 { if (last) printf " %.1f", ($1 - last) * 1000; last = $1 }' "$writes" 2>/dev/null || true)
    echo "[program] ms between rising edges of D0 at the host's port:$edges"
    if grep -q '^orvantic-kernel-test: 0 failed' "$console" && ticked &&
        [ "$(tail -n 1 "$writes" | cut -d' ' -f2)" = 0 ]; then
        echo "[program] boot and run: $((SECONDS - start)) s"
    else
        [ -z "$awaited" ] || echo "[program] QEMU ended while the host waited for $awaited"
        echo "[program] the port's writes ($writes) end with:"
        tail -n 5 "$writes" 2>/dev/null || true
        qemu_failed program "$status" "${command[@]}"
    fi
}

# A heard boot: Enter once the program's window shows, pressed on the emulated keyboard through
# QEMU's monitor. The machine presents itself as an ordinary PC, not as QEMU (its firmware's
# tables name no hypervisor, and the processor announces none): PipeWire gives a machine it takes
# for virtual much longer periods than a desktop's, and PulseAudio no timer-based scheduling.
run_heard() {
    local route=$1 console=$work/console-$1.log monitor=$work/monitor-$1 start=$SECONDS status=0
    rm -f "$monitor.in" "$monitor.out"
    mkfifo "$monitor.in" "$monitor.out"
    local command=(qemu-system-x86_64 -nodefaults -no-reboot -display none -accel tcg -m 1024
        -kernel "$kernel/vmlinuz" -initrd "$work/initramfs-$route.cpio"
        -append "$kernel_args orvantic.boot=heard orvantic.route=$route orvantic.ticks=$heard_ticks orvantic.card=$heard_card $heard_logs"
        -serial "file:$console" -monitor "pipe:$monitor"
        -smbios type=0,vendor=Orvantic -smbios "type=1,manufacturer=Orvantic,product=Desk PC"
        -smbios type=2,manufacturer=Orvantic -cpu qemu64,hypervisor=off)
    "${priority[@]}" timeout "$limit" "${command[@]}" 2>"$work/qemu-$route.err" &
    local qemu=$!
    exec 3<>"$monitor.in" # read-write: never waits for QEMU to open its end
    cat "$monitor.out" >/dev/null 2>&1 &
    local drain=$!
    # Enter for each of the guest's lines that asks for it (its events stop a run and start
    # another), while QEMU runs: the window's Run / Stop button, as a user presses it.
    local asked pressed=0
    while kill -0 $qemu 2>/dev/null; do
        asked=$(grep -cE $'^orvantic-kernel-test: press Enter' "$console" 2>/dev/null || true)
        while [ "$pressed" -lt "${asked:-0}" ]; do
            echo "sendkey ret" >&3
            pressed=$((pressed + 1))
        done
        sleep 0.1
    done
    wait $qemu || status=$?
    exec 3>&-
    kill $drain 2>/dev/null || true
    wait $drain 2>/dev/null || true
    grep -E '^(ok|not ok) - |^# |^(heard|card gone|stop|hung server) ' "$console" | sed "s/^/[$route] /" || true
    if grep -q '^orvantic-kernel-test: 0 failed' "$console"; then
        echo "[$route] boot and run: $((SECONDS - start)) s"
    else
        qemu_failed "$route" "$status" "${command[@]}"
    fi
}

echo "kernel: $package"
wanted port && boot port -parallel null
wanted noport && boot noport -parallel none
wanted farport && boot farport -chardev null,id=far -device isa-parallel,chardev=far,iobase=0x278,irq=5
wanted twoports &&
    boot twoports -chardev null,id=far -device isa-parallel,chardev=far,iobase=0x278,irq=5 -parallel null
wanted program && run_program
wanted sound &&
    boot sound -parallel null -audiodev none,id=speaker -device intel-hda -device hda-output,audiodev=speaker
for route in dmix pipewire pulseaudio; do
    if wanted $route && [ -f "$work/initramfs-$route.cpio" ]; then run_heard $route; fi
done
exit $((failures > 0))
