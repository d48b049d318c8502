#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb), named by DISPLAY, and ends the server after it.
# The server picks a free display itself (-displayfd): a number chosen here, as xvfb-run -a does from
# the lock files in /tmp, can be taken at the same moment by another server on the machine, also by
# one in a chroot, which has a /tmp of its own but shares the abstract sockets of the displays.
# Usage: with-x-server.sh [XVFB-ARGUMENT...] -- COMMAND [ARGUMENT...]
set -euo pipefail

server=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    server+=("$1")
    shift
done
if [ $# -lt 2 ]; then
    echo "usage: $0 [XVFB-ARGUMENT...] -- COMMAND [ARGUMENT...]" >&2
    exit 2
fi
shift

work=$(mktemp -d)
xvfb=""
finish() {
    local status=$?
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT

command=(Xvfb -displayfd 3 -nolisten tcp "${server[@]}")
mkfifo "$work/display"
# The server's descriptor 3 is the pipe's write end; this shell holds the read end from the start,
# so the server is never left writing into a pipe that nobody reads.
"${command[@]}" 3>"$work/display" 2>"$work/errors" &
xvfb=$!
exec 4<"$work/display"
# Once it accepts connections, Xvfb writes the number and then, in a write of its own, the newline:
# read reads up to the newline, or up to the end where Xvfb gives up first.
limit=60
number=""
got=0
read -r -t "$limit" -u 4 number || got=$?
if [ $got -ne 0 ] || ! [[ $number =~ ^[0-9]+$ ]]; then
    {
        echo "with-x-server.sh: ${command[*]}: waited for the display number, a line on descriptor 3, and got '$number'"
        if [ $got -gt 128 ]; then
            echo "and no newline within $limit s."
        elif [ $got -ne 0 ]; then
            ended=0
            wait "$xvfb" || ended=$?
            xvfb=""
            echo "before the end: Xvfb ended with exit status $ended."
        fi
        echo "Its standard error:"
        cat "$work/errors"
    } >&2
    exit 1
fi
exec 4<&-

# Its exit status is the script's (set -e), the server ended on the way out.
DISPLAY=:$number "$@"
