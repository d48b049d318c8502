#!/usr/bin/env bash
# Hears a Windows build's ticks under Wine, through a PulseAudio server of the rig's own: Wine's
# PulseAudio driver plays into the server's sink, and heard_monitor (tests/heard) records the sink's
# monitor, placed in time by the server's own reports, and matches each tone with its second.
# Two runs: the endpoint's reports alone (wasapi_probe places a tone at each second by
# IAudioClock's position and its counter time, nothing else), which shows what Wine's reports are
# worth; then the program as a user runs it, its ticks against the stand-in port library's writes.
# The first prints "heard wine-pulse-WIDTH-reports: ...", the second "heard wine-pulse-WIDTH: ...",
# each with its goal line; how near the second is a figure to read, not a verdict.
# Usage: run.sh WIDTH BUILD_DIR HEARD_MONITOR
#   WIDTH: 32 or 64; BUILD_DIR: that Windows build, its tests built; HEARD_MONITOR: from the Linux build.
# Exit status 0 when every tick of both runs was heard and the program ran and ended as it should.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 WIDTH BUILD_DIR HEARD_MONITOR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
# The program shows its window: on an X server of the rig's own where there is none.
if [ -z "${DISPLAY:-}" ]; then
    exec bash "$root/tests/with-x-server.sh" -- bash "$0" "$@"
fi
width=$1
build=$(realpath "$2")
monitor=$(realpath "$3")
case $width in
32) loader=/usr/lib/wine/wine ;;
64) loader=/usr/lib/wine/wine64 ;;
*) echo "run.sh: WIDTH is 32 or 64, not $width" >&2; exit 2 ;;
esac
ticks=12

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
finish() {
    local status=$?
    if [ -e "$XDG_RUNTIME_DIR/pulse/pid" ]; then
        local server
        server=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
        kill "$server" 2>/dev/null || true
        # Not a child of ours (it made itself a daemon): its end is seen by its process id.
        for _ in $(seq 100); do
            kill -0 "$server" 2>/dev/null || break
            sleep 0.05
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT

# The server of the rig's own, with no configuration but its socket and one sink at 48 kHz: as a
# daemon, it returns once it accepts connections. Its own home, so that no user's settings apply.
HOME=$work pulseaudio --daemonize=yes -n --exit-idle-time=-1 --use-pid-file=yes \
    --log-target="file:$work/pulse.log" \
    --load="module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" \
    --load="module-null-sink sink_name=heard rate=48000 channels=2" ||
    { echo "run.sh: the PulseAudio server did not start:" >&2; cat "$work/pulse.log" >&2; exit 1; }
export PULSE_SERVER=unix:$work/pulse.sock

wine_run() { sh "$root/cmake/wine-run.sh" "$build/wine" "$loader" "$@"; }
# Wine's prefix is set up once, before anything listens.
wine_run cmd.exe /c exit >/dev/null 2>&1

# Runs the Windows command given while heard_monitor listens, and prints what it heard.
# Usage: listen ROUTE LOG COMMAND...
listen() {
    local route=$1 log=$2 status=0 heard=0 line
    shift 2
    rm -f "$work/in" "$work/out" "$log"
    mkfifo "$work/in" "$work/out"
    "$monitor" "$route" "$ticks" "$log" heard <"$work/in" >"$work/out" 2>&1 &
    local recorder=$!
    exec 5>"$work/in" 6<"$work/out"
    if ! read -r -t 60 -u 6 line || [ "$line" != listening ]; then
        echo "run.sh: heard_monitor did not start listening: $line" >&2
        cat <&6 >&2
        exec 5>&- 6<&-
        wait "$recorder" || true
        return 1
    fi
    wine_run "$@" || status=$?
    exec 5>&-
    cat <&6
    exec 6<&-
    wait "$recorder" || heard=$?
    [ "$status" -eq 0 ] || echo "run.sh: $* ended with $status" >&2
    [ "$status" -eq 0 ] && [ "$heard" -eq 0 ]
}

failed=0
echo "# wine-pulse-$width: the endpoint's reports alone"
listen "wine-pulse-$width-reports" "$work/probe.log" "$build/wasapi_probe.exe" "$ticks" \
    "Z:$work/probe.log" || failed=1
echo "# wine-pulse-$width: the program"
listen "wine-pulse-$width" "$work/port.log" "$build/heard_run.exe" "Z:$build/Orvantic.exe" \
    "Z:$build/tests/win32/standin/inpout32.dll" "Z:$work/port.log" "$((ticks + 1))" || failed=1
exit "$failed"
