#!/usr/bin/env bash
# Hears a Windows build's ticks under Wine, through a PulseAudio server of the rig's own: Wine's
# PulseAudio driver plays into the server's sink, and heard_monitor (tests/heard) records the sink's
# monitor, placed in time by the server's own reports, and matches each tone with its second.
# Two runs: the endpoint's reports alone (wasapi_probe places a tone at each second by
# IAudioClock's position and its counter time, nothing else), which shows what Wine's reports are
# worth; then the program as a user runs it, its ticks against the stand-in port library's writes.
# The first prints "heard wine-pulse-WIDTH-reports: ...", the second "heard wine-pulse-WIDTH: ...",
# each with its goal line; how near the second is a figure to read, not a verdict.
# With "events", the program then goes through what a user's server may do, a run each, each
# judged from the third tick after the event, its two before them and its tones for no tick said:
#   heard wine-pulse-WIDTH-first-run: Run clicked 500 ms before a second, in a new process
#   heard wine-pulse-WIDTH-frozen-briefly: the server stopped (SIGSTOP) for 0.6 s mid-run, then resumed
#   heard wine-pulse-WIDTH-frozen: the same for 2 s
#   heard wine-pulse-WIDTH-restarted: the server killed mid-run and started again at once
# Usage: run.sh WIDTH BUILD_DIR HEARD_MONITOR [events]
#   WIDTH: 32 or 64; BUILD_DIR: that Windows build, its tests built; HEARD_MONITOR: from the Linux build.
# Exit status 0 when every tick of both runs was heard and the program ran and ended as it should
# (and, with the events, each event's judged ticks heard and no tone for no tick).
set -euo pipefail

if [ $# -ne 3 ] && { [ $# -ne 4 ] || [ "$4" != events ]; }; then
    echo "usage: $0 WIDTH BUILD_DIR HEARD_MONITOR [events]" >&2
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
# shellcheck source=tests/heard/rig-server.sh
. "$root/tests/heard/rig-server.sh"
finish() {
    local status=$?
    end_rig_server
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT

# The server of the rig's own, with no configuration but its socket and one sink at 48 kHz: as a
# daemon, it returns once it accepts connections. Its own home, so that no user's settings apply.
start_server() {
    HOME=$work pulseaudio --daemonize=yes -n --exit-idle-time=-1 --use-pid-file=yes \
        --log-target="file:$work/pulse.log" \
        --load="module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" \
        --load="module-null-sink sink_name=heard rate=48000 channels=2" ||
        { echo "run.sh: the PulseAudio server did not start:" >&2; cat "$work/pulse.log" >&2; return 1; }
}
start_server || exit 1
export PULSE_SERVER=unix:$work/pulse.sock

wine_run() { sh "$root/cmake/wine-run.sh" "$build/wine" "$loader" "$@"; }
# Wine's prefix is set up once, before anything listens.
wine_run cmd.exe /c exit >/dev/null 2>&1

# Runs the Windows command given while heard_monitor listens, and prints what it heard; where
# EVENT is set, the event it names ("AFTER START END", written meanwhile to $work/event) judges
# the run, and the command EVENT runs alongside the program.
# Usage: [EVENT=COMMAND] listen ROUTE LOG COMMAND...
listen() {
    local route=$1 log=$2 status=0 heard=0 line event=()
    shift 2
    rm -f "$work/in" "$work/out" "$log" "$work/event"
    mkfifo "$work/in" "$work/out"
    [ -z "${EVENT:-}" ] || event=("$work/event")
    "$monitor" "$route" "$ticks" "$log" heard "${event[@]}" <"$work/in" >"$work/out" 2>&1 &
    local recorder=$!
    exec 5>"$work/in" 6<"$work/out"
    if ! read -r -t 60 -u 6 line || [ "$line" != listening ]; then
        echo "run.sh: heard_monitor did not start listening: $line" >&2
        cat <&6 >&2
        exec 5>&- 6<&-
        wait "$recorder" || true
        return 1
    fi
    local acting=
    if [ -n "${EVENT:-}" ] && [ "$EVENT" != click ]; then
        "$EVENT" "$log" &
        acting=$!
    fi
    wine_run "$@" || status=$?
    [ -z "$acting" ] || wait "$acting" || status=$?
    exec 5>&-
    cat <&6
    exec 6<&-
    wait "$recorder" || heard=$?
    [ "$status" -eq 0 ] || echo "run.sh: $* ended with $status" >&2
    [ "$status" -eq 0 ] && [ "$heard" -eq 0 ]
}

now_ns() { date +%s%N; }

# The seconds the port log has ticked so far.
ticked() { grep '^888 1 ' "$1" 2>/dev/null | cut -d' ' -f3 | sed 's/.......$//' | uniq | wc -l; }

# Waits for the port log's third tick, then until 300 ms past a second; gives up after two
# minutes (32-bit Wine under emulation starts slowly on a busy machine).
after_third_tick() {
    local log=$1 now at waited=0
    until [ "$(ticked "$log")" -ge 3 ]; do
        sleep 0.02
        waited=$((waited + 1))
        [ "$waited" -lt 6000 ] || { echo "run.sh: the program did not tick three times" >&2; return 1; }
    done
    now=$(now_ns)
    at=$(((now / 1000000000) * 1000000000 + 300000000))
    [ "$at" -gt "$now" ] || at=$((at + 1000000000))
    sleep "$(printf '%d.%09d' $(((at - now) / 1000000000)) $(((at - now) % 1000000000)))"
}

# The event's line for heard_monitor, and one for the reader.
said_event() { # AFTER START WHAT
    local end
    end=$(now_ns)
    echo "$1 $2 $end" >"$work/event"
    echo "# the event, after tick $1: $3, $(((end - $2) / 1000000)) ms, ended $((end % 1000000000 / 1000000)) ms past a second"
}

# The events, each run alongside the program with the port log's path.
server_pid() { cat "$XDG_RUNTIME_DIR/pulse/pid"; }
freeze_server_for() { # LOG SECONDS
    local start after
    after_third_tick "$1"
    after=$(ticked "$1")
    start=$(now_ns)
    kill -STOP "$(server_pid)"
    sleep "$2"
    kill -CONT "$(server_pid)"
    said_event "$after" "$start" "the server stopped and resumed"
}
freeze_server_briefly() { freeze_server_for "$1" 0.6; }
freeze_server() { freeze_server_for "$1" 2; }
restart_server() {
    local start server after
    after_third_tick "$1"
    after=$(ticked "$1")
    start=$(now_ns)
    server=$(server_pid)
    kill "$server"
    while kill -0 "$server" 2>/dev/null; do sleep 0.01; done
    start_server
    said_event "$after" "$start" "the server killed and started again"
}

failed=0
echo "# wine-pulse-$width: the endpoint's reports alone"
listen "wine-pulse-$width-reports" "$work/probe.log" "$build/wasapi_probe.exe" "$ticks" \
    "Z:$work/probe.log" || failed=1
echo "# wine-pulse-$width: the program"
listen "wine-pulse-$width" "$work/port.log" "$build/heard_run.exe" "Z:$build/Orvantic.exe" \
    "Z:$build/tests/win32/standin/inpout32.dll" "Z:$work/port.log" "$((ticks + 1))" || failed=1

if [ $# -eq 4 ]; then
    # Three ticks before the event, two for it, five judged after it.
    ticks=10
    run_program() { # ROUTE [CLICK_MS]
        listen "wine-pulse-$width-$1" "$work/port.log" "$build/heard_run.exe" "Z:$build/Orvantic.exe" \
            "Z:$build/tests/win32/standin/inpout32.dll" "Z:$work/port.log" "$((ticks + 1))" \
            ${2:+"$2" "Z:$work/event"}
    }
    echo "# wine-pulse-$width: Run clicked 500 ms before a second, in a new process"
    EVENT=click run_program first-run 500 || failed=1
    echo "# wine-pulse-$width: the server stopped for 0.6 s, 300 ms past the second after the third tick"
    EVENT=freeze_server_briefly run_program frozen-briefly || failed=1
    echo "# wine-pulse-$width: the server stopped for 2 s, 300 ms past the second after the third tick"
    EVENT=freeze_server run_program frozen || failed=1
    echo "# wine-pulse-$width: the server killed and started again, 300 ms past the second after the third tick"
    EVENT=restart_server run_program restarted || failed=1
fi
exit "$failed"
