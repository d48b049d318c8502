#!/bin/sh
# Runs a Windows program of the build under Wine, quietly, in the Wine prefix of that build.
# Usage: wine-run.sh PREFIX WINE-LOADER PROGRAM [ARGUMENT...]
set -eu
prefix=$(realpath -m "$1") # Wine takes absolute prefixes only
loader=$2
shift 2

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# Without .NET and the HTML engine Wine neither asks to install them nor waits for them. Without
# its debugger a program that crashes ends at once, instead of holding the test until its time-out.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

# Setting up a fresh prefix takes several seconds: the first program to come does it once for all,
# and those started meanwhile (ctest -j) wait for it.
if [ ! -e "$prefix/.ready" ]; then
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -e "$prefix/.ready" ]; then
        # Tests show their windows on a display without a window manager (Xvfb): Wine is to draw
        # the frames itself rather than wait, two seconds each time, for a manager to act.
        set_up() {
            "$loader" wineboot --init &&
                "$loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
        }
        # 32-bit Wine under qemu's emulation has been seen killed half-way through a set-up (once in
        # a full test run); a second one from scratch then goes through.
        if ! set_up >"$prefix.log" 2>&1; then
            "${loader%/*}/wineserver" -k >/dev/null 2>&1 || true
            rm -rf "$prefix"
            if ! set_up >>"$prefix.log" 2>&1; then
                {
                    echo "wine-run.sh: could not set up the Wine prefix $prefix, twice, with:"
                    echo "  $loader wineboot --init"
                    echo "  $loader reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f"
                    echo "What they said ($prefix.log), the end:"
                    tail -n 40 "$prefix.log"
                } >&2
                exit 1
            fi
        fi
        touch "$prefix/.ready"
    fi
    exec 9>&-
fi

# The first program of a Wine session starts Wine's own background services, which inherit its
# output: under ctest they would hold the test's pipe open until they end, and the test with it. So
# a session is opened here first, detached, to last until ten seconds after its last program.
if "${loader%/*}/wineserver" -p10 </dev/null >/dev/null 2>&1; then
    "$loader" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi

exec "$loader" "$@"
