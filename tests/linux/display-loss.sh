#!/usr/bin/env bash
# The display goes away during a run, as at a logout, a crash of the X server or a dropped ssh -X:
# the X server is killed a few milliseconds after a rise of D0. Each time the program must end by
# itself, with a non-zero status and a line saying why, its run stopped with the line low and the
# port let go. The moment within the tick varies, so there are a few tries.
# Usage: display-loss.sh PROGRAM   (the program linked with the recording port)
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'kill -KILL $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
failed=0

fail() {
    echo "not ok - $1"
    failed=$((failed + 1))
}

# Waits for a condition, for at most the given number of seconds; only a guard against a hang.
wait_for() {
    local limit=$1
    shift
    local until=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.002
    done
}

gone() { ! kill -0 "$1" 2>/dev/null; }

try() {
    local delay=$1 log=$work/port.$1 errors=$work/stderr.$1 displayfile=$work/display.$1
    : >"$log"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$displayfile" 2>/dev/null &
    local server=$!
    wait_for 30 test -s "$displayfile" || { fail "Xvfb starts"; return; }
    export DISPLAY=:$(cat "$displayfile")
    QT_QPA_PLATFORM=xcb ORVANTIC_PORT_LOG=$log "$program" 2>"$errors" &
    local orvantic=$!
    local window
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Orvantic$' | head -n1)
    [ -n "$window" ] || { fail "the window shows"; return; }
    # Enter clicks Run / Stop, the window's default button.
    timeout 30 xdotool windowfocus --sync "$window" key Return
    wait_for 30 grep -qx 'data 001' "$log" || { fail "a run starts and raises D0"; return; }
    sleep "$delay"
    kill -KILL $server
    wait $server 2>/dev/null
    wait_for 30 gone $orvantic || { fail "the program ends after its display is gone"; return; }
    wait $orvantic
    local status=$?
    local case="display lost ${delay}s after a rise"
    [ $status -ne 0 ] && grep -q "ended by the window system during a run" "$errors" &&
        echo "ok - $case: exit status $status and $(grep -c . "$errors") line(s) on standard error" ||
        fail "$case: a non-zero status and a line saying why (status $status: $(cat "$errors"))"
    # What followed the last rise: the fall, then the port let go.
    local after
    after=$(sed -n '/^data 001$/h; /^data 001$/!H; ${x;p}' "$log" | tr '\n' ' ')
    [[ $after == "data 001 data 000 release "* ]] && echo "ok - $case: the line ends low, the port is let go" ||
        fail "$case: the line ends low and the port is let go (after the last rise: $after)"
}

for delay in 0.005 0.02 0.04; do
    try $delay
done
exit $((failed > 0))
