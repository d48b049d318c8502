#!/usr/bin/env bash
# Takes the README's screenshots on a virtual display, after a press of Run / Stop: the Linux window
# at 100 % and 150 % (QT_SCALE_FACTOR), framed by a window manager as on a desktop, and the Windows
# program under wine64 at 96 and 144 dpi, each in a Wine prefix of its own, with the stand-in port
# library beside it so that it ticks.
# Usage: screenshots.sh [linux|windows|all]
# Needs the linux and win64 builds; run it on an X server of its own:
#   bash tests/with-x-server.sh -screen 0 800x600x24 -- docs/screenshots.sh
# Uses xdotool, x11-utils, imagemagick and openbox.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
what=${1:-all}

# The program's window once it is mapped; two minutes at most, since a busy machine starts it slowly.
window_of() {
    local id="" started=$SECONDS
    until id=$(xdotool search --onlyvisible --name '^Orvantic$' 2>/dev/null | head -1) && [ -n "$id" ]; do
        if [ $((SECONDS - started)) -ge 120 ]; then
            echo "no Orvantic window came up within 120 s" >&2
            return 1
        fi
        sleep 0.2
    done
    echo "$id"
}

# Presses Run / Stop once the window has the keyboard's focus (a key before that is lost), lets a
# few ticks pass and takes the window as it is drawn, with the frame the window manager put around
# it (Wine draws its own).
shoot() {
    local id=$1 out=$2
    xdotool windowfocus --sync "$id"
    xdotool key --window "$id" Return
    sleep 2.5
    local x y width height left right top bottom
    read -r x y width height < <(xwininfo -id "$id" | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width/ { w = $NF } /^ *Height/ { h = $NF } END { print x, y, w, h }')
    read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d , |
        grep . || echo 0 0 0 0)
    import -window root -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
        +repage "$out"
    echo "$out: $(xwininfo -id "$id" | sed -n 's/^ *Width: //p')x$(xwininfo -id "$id" | sed -n 's/^ *Height: //p') inside"
}

linux() {
    # Xvfb has no window manager of its own; a small one frames the window as a desktop would.
    openbox --sm-disable 2>/dev/null &
    local manager=$! started=$SECONDS
    until xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; do
        if ! kill -0 "$manager" 2>/dev/null || [ $((SECONDS - started)) -ge 60 ]; then
            echo "openbox did not take the display (no _NET_SUPPORTING_WM_CHECK within 60 s)" >&2
            return 1
        fi
        sleep 0.2
    done
    for scale in 1 1.5; do
        QT_SCALE_FACTOR=$scale build/linux/orvantic 2>/dev/null &
        program=$!
        name=docs/orvantic-linux.png
        [ "$scale" = 1 ] || name=docs/orvantic-linux-150.png
        window=$(window_of)
        shoot "$window" "$name"
        kill -TERM "$program"
        wait "$program"
    done
    kill -TERM "$manager"
    wait "$manager" || true
}

windows() {
    wine=/usr/lib/wine/wine64
    for dpi in 96 144; do
        prefix=$root/build/win64/wine-screenshots-$dpi
        run() { "$root/cmake/wine-run.sh" "$prefix" "$wine" "$@"; }
        run cmd /c exit >/dev/null 2>&1
        # Debian's Wine does not find its own fonts (fonts-wine) in its data folder; in the prefix's
        # font folder it does: the symbols of the window frames' buttons and MS Sans Serif among them.
        cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"
        run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
        folder=$(mktemp -d)
        cp build/win64/Orvantic.exe build/win64/tests/win32/standin/inpout32.dll "$folder/"
        (cd "$folder" && run Orvantic.exe) &
        name=docs/orvantic-windows.png
        [ "$dpi" = 96 ] || name=docs/orvantic-windows-150.png
        window=$(window_of)
        shoot "$window" "$name"
        WINEPREFIX=$prefix /usr/lib/wine/wineserver -k
        wait
        rm -rf "$folder"
    done
}

[ "$what" = windows ] || linux
[ "$what" = linux ] || windows
