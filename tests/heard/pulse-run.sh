#!/usr/bin/env bash
# Hears the Linux build's ticks through a PulseAudio server of the rig's own, as the Wine rig
# (tests/win32/heard/run.sh) hears the Windows builds': ALSA's "default" is PulseAudio's plugin, so
# the program opens a stream of PulseAudio's own on the server's null sink, and heard_monitor
# records the sink's monitor, placed in time by the server's reports, and matches each tone with
# its second. Run is pressed at chosen moments of the second, each run a stream of its own: 50 ms
# before a second (too late for the stream to settle, so its first tick plays at its edge), 800 ms
# before (in time to be placed at its second) and at random moments; each run hears TICKS ticks
# and is stopped half way through the next second. Prints one line per run, then
#   heard linux-pulse-first: N of M first ticks within 30 ms of their edge or at their second, ...
#   heard linux-pulse-later: N of M later ticks within 2 ms of their second, ...
# each with its goal line; how near is a figure to read, not a verdict.
# It also says how many streams the program made beyond one a run (each a stream that ran dry or
# broke, and was started again).
# Usage: pulse-run.sh BUILD_DIR [RUNS_AT...]
#   BUILD_DIR: the Linux build (orvantic_recording_port and heard_monitor in it); RUNS_AT: the
#   moments to press Run, in ms before a second, or "random" (by default 50 800 random, three times).
#   ORVANTIC_HEARD_BUSY=N runs beside N processes that each keep a processor busy.
# Exit status 0 when every tick of every run after its first was heard and the program ran and ended
# as it should. A run's first tick may be silent: one that cannot start within 100 ms of its second
# stays so, as where the stream opened too late for it (Run pressed just before the second on a
# busy machine); it is counted in the first line.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [RUNS_AT...]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# The program shows its window: on an X server of the rig's own where there is none.
if [ -z "${DISPLAY:-}" ]; then
    exec bash "$root/tests/with-x-server.sh" -- bash "$0" "$@"
fi
build=$(realpath "$1")
shift
program=$build/orvantic_recording_port
monitor=$build/heard_monitor
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(50 800 random 50 800 random 50 800 random)
ticks=3
first_limit_ms=30
later_limit_ms=2

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
orvantic=""
busy=()
# shellcheck source=tests/heard/rig-server.sh
. "$here/rig-server.sh"
finish() {
    local status=$?
    [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true
    if [ -n "$orvantic" ]; then
        kill "$orvantic" 2>/dev/null || true
        wait "$orvantic" 2>/dev/null || true
    fi
    end_rig_server
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT

# The server of the rig's own, as the Wine rig has it: its socket and one sink at 48 kHz.
pulseaudio --daemonize=yes -n --exit-idle-time=-1 --use-pid-file=yes \
    --log-target="file:$work/pulse.log" --log-level=info \
    --load="module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" \
    --load="module-null-sink sink_name=heard rate=48000 channels=2" ||
    { echo "pulse-run.sh: the PulseAudio server did not start:" >&2; cat "$work/pulse.log" >&2; exit 1; }
export PULSE_SERVER=unix:$work/pulse.sock
# ALSA's "default" through PulseAudio's plugin, as Debian has it while a server runs: the program
# then opens its stream on the same server and sink with PulseAudio's own library.
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$HOME/.asoundrc"

now_ns() { date +%s%N; }
# The first rising edge of D0 in each second of the program's log (seconds.nanoseconds value pid),
# as nanoseconds: at a new minute a second edge follows the minute's tone in the same second.
rising() { awk '$2 % 2 == 1 { split($1, t, "."); if (t[1] != last) print t[1] t[2]; last = t[1] }' "$work/port.log"; }
rises() { rising | wc -l; }
# Sleeps until the wall clock reads `ns`.
sleep_until() {
    local left=$(($1 - $(now_ns)))
    [ "$left" -le 0 ] || sleep "$(printf '%d.%09d' $((left / 1000000000)) $((left % 1000000000)))"
}
wait_for_rises() {
    local deadline=$(($(date +%s) + 20))
    while [ "$(rises)" -lt "$1" ]; do
        [ "$(date +%s)" -lt "$deadline" ] || { echo "pulse-run.sh: no tick for 20 s" >&2; return 1; }
        kill -0 "$orvantic" 2>/dev/null || { echo "pulse-run.sh: the program ended" >&2; return 1; }
        sleep 0.05
    done
}
press_enter() { xdotool key Return; }

rm -f "$work/in" "$work/out"
mkfifo "$work/in" "$work/out"
"$monitor" linux-pulse $((${#runs[@]} * ticks)) "$work/edges.log" heard <"$work/in" >"$work/out" 2>&1 &
recorder=$!
exec 5>"$work/in" 6<"$work/out"
if ! read -r -t 60 -u 6 line || [ "$line" != listening ]; then
    echo "pulse-run.sh: heard_monitor did not start listening: ${line:-}" >&2
    exit 1
fi

for _ in $(seq "${ORVANTIC_HEARD_BUSY:-0}"); do
    # Without the recorder's pipes, whose end it waits for.
    sh -c 'while :; do :; done' 5>&- 6<&- &
    busy+=($!)
done
: >"$work/port.log"
ORVANTIC_PORT_LOG=$work/port.log "$program" 2>"$work/errors" &
orvantic=$!
xdotool search --sync --all --onlyvisible --pid "$orvantic" --name '^Orvantic$' windowfocus --sync >/dev/null

# One line per run: where Run was pressed, and its first tick's second.
failed=0
took=0
: >"$work/runs"
for at in "${runs[@]}"; do
    before=$(rises)
    # The moment: ms before a second at least half a second on, so that the last run has ended.
    ms=$at
    [ "$at" != random ] || ms=$((RANDOM % 1000))
    target=$((($(now_ns) / 1000000000 + 2) * 1000000000 - ms * 1000000))
    # xdotool takes its time to start and send the key: started that much earlier, as last time.
    sleep_until $((target - took))
    start=$(now_ns)
    press_enter
    pressed=$(now_ns)
    took=$((pressed - start))
    wait_for_rises $((before + ticks)) || { failed=1; break; }
    # Stop half way through the second after the last tick, before the next can come.
    last=$(rising | tail -n 1)
    sleep_until $((last / 1000000000 * 1000000000 + 500000000))
    press_enter
    echo "$at $ms $pressed $(rising | sed -n "$((before + 1))p")" >>"$work/runs"
    sleep 0.3
done
kill -TERM "$orvantic"
status=0
wait "$orvantic" || status=$?
orvantic=""
[ "$status" -eq 0 ] || { echo "pulse-run.sh: the program ended with $status" >&2; failed=1; }

# heard_monitor reads the stand-in port library's log ("888 VALUE FILETIME", 100 ns units since 1601).
awk '{ split($1, t, "."); printf "888 %d %.0f%07d\n", $2, t[1] + 11644473600, int(t[2] / 100) }' \
    "$work/port.log" >"$work/edges.log"
exec 5>&-
cat <&6 >"$work/heard"
exec 6<&-
heard=0
wait "$recorder" || heard=$?
cat "$work/heard"
# 1: some tick went unheard, which the lines below tell apart; 2: no recording.
[ "$heard" -le 1 ] || failed=1

# The per-tick lines name each tick by its second (UTC): a run's first tick, and the later ones.
: >"$work/first"
: >"$work/later"
while read -r at ms pressed edge; do
    second=$((edge / 1000000000))
    name=$(date -u -d "@$second" +%H:%M:%S)
    ahead=$(((second * 1000000000 - pressed) / 100000))
    line=$(grep "^# tick $name: heard" "$work/heard" || echo "# tick $name: not heard")
    from_edge=$(echo "$line" | sed -n 's/.*, \(-\{0,1\}[0-9.]*\) ms from the edge$/\1/p')
    from_second=$(echo "$line" | sed -n 's/.*heard \(-\{0,1\}[0-9.]*\) ms from the second.*/\1/p')
    heard_as="not heard"
    [ -z "$from_second" ] || heard_as="heard $from_second ms from the second, $from_edge ms from the edge"
    printf '# run pressed %s ms before its first second (%s): its first tick %s\n' \
        "$(awk -v a="$ahead" 'BEGIN { printf "%.1f", a / 10 }')" "$at" "$heard_as"
    echo "${from_second:-none} ${from_edge:-none} $at" >>"$work/first"
    for k in $(seq 1 $((ticks - 1))); do
        name=$(date -u -d "@$((second + k))" +%H:%M:%S)
        grep "^# tick $name: heard" "$work/heard" | sed -n 's/.*heard \(-\{0,1\}[0-9.]*\) ms from the second.*/\1/p' \
            >>"$work/later" || true
    done
done <"$work/runs"

# first: "FROM_SECOND FROM_EDGE AT" a run; later: each later tick's ms from its second.
awk -v limit="$first_limit_ms" -v second_limit="$later_limit_ms" '
    function sort(a, n,    i, j, x) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x } }
    function span(a, n) { sort(a, n); return n ? sprintf("min %.1f median %.1f max %.1f ms", a[1], a[int(n / 2) + 1], a[n]) : "none" }
    $1 != "none" {
        n++; edge[n] = $2
        ok = ($2 <= limit && $2 >= -limit) || ($1 <= second_limit && $1 >= -second_limit)
        within += ok
        by[$3] = by[$3] (by[$3] == "" ? "" : ", ") $2
    }
    $1 == "none" { missing++ }
    END {
        m = n + missing
        printf "heard linux-pulse-first: %d of %d first ticks within %d ms of their edge or at their second, from the edge %s", within, m, limit, span(edge, n)
        if (missing) printf "; %d not heard", missing
        for (at in by) printf "; pressed %s: %s", (at == "random" ? "at random" : at " ms before"), by[at]
        printf "\n# goal: every first tick within %d ms of its edge or at its second: %s\n", limit, within == m ? "met" : "missed"
    }' "$work/first"
awk -v limit="$later_limit_ms" '
    { n++; ms[n] = $1; within += ($1 <= limit && $1 >= -limit) }
    END {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (ms[j] < ms[i]) { x = ms[i]; ms[i] = ms[j]; ms[j] = x }
        printf "heard linux-pulse-later: %d of %d later ticks within %d ms of their second", within, n, limit
        if (n) printf ", from the second min %.1f median %.1f max %.1f ms", ms[1], ms[int(n / 2) + 1], ms[n]
        printf "\n# goal: every later tick within %d ms of its second: %s\n", limit, within == n ? "met" : "missed"
    }' "$work/later"
streams=$(grep -c 'Created input .* "Tones"' "$work/pulse.log" || true)
echo "# the program's streams: $streams for ${#runs[@]} runs${ORVANTIC_HEARD_BUSY:+, beside $ORVANTIC_HEARD_BUSY busy processes}"
if [ -s "$work/errors" ]; then
    echo "# the program's standard error: $(sort -u "$work/errors" | tr '\n' '|' | sed 's/|$//')"
fi
[ "$(wc -l <"$work/later")" -eq $((${#runs[@]} * (ticks - 1))) ] || failed=1
exit "$failed"
