#!/usr/bin/env bash
# Starts an installed Orvantic offscreen and ends it by SIGTERM, as a session's end does; passes
# when it comes up and then ends with 0.
# Usage: start-and-stop.sh PROGRAM
set -euo pipefail

QT_QPA_PLATFORM=offscreen "$1" &
program=$!
trap 'kill -KILL "$program" 2>/dev/null || true' EXIT
# The program closes its window on SIGTERM once it has set up its handling of the signal: until
# then the signal would end it as any program, so that is waited for (the SigCgt mask in /proc).
catches_sigterm() {
    local mask
    mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$program/status" 2>/dev/null) || return 1
    [ -n "$mask" ] && (((0x$mask >> 14) & 1))
}
# The limit only guards against a hang: a busy machine can take long to start it.
limit=120
started=$SECONDS
until catches_sigterm; do
    if ! kill -0 "$program" 2>/dev/null; then
        status=0
        wait "$program" || status=$?
        trap - EXIT
        echo "the installed program ($1) ended with $status before it handled SIGTERM" >&2
        exit 1
    fi
    if [ $((SECONDS - started)) -ge $limit ]; then
        echo "the installed program ($1) did not come up (handle SIGTERM) within $limit s" >&2
        exit 1
    fi
    sleep 0.1
done
kill -TERM "$program"
status=0
wait "$program" || status=$?
trap - EXIT
[ "$status" -eq 0 ] || { echo "the installed program ended with $status" >&2; exit 1; }
echo "started, and ended with 0"
