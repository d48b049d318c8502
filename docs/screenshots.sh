#!/usr/bin/env bash
# Takes the README's screenshots on a virtual display, after a press of Run / Stop: the Linux window
# at 100 % and 150 % (QT_SCALE_FACTOR), framed by a window manager as on a desktop; the same on
# Wayland, Qt's own Wayland window in a headless sway at 100 % and 200 % (the output's scale), with
# the title bar sway draws; and the Windows program under wine64 at 96 and 144 dpi, each in a Wine
# prefix of its own, with the stand-in port library beside it so that it ticks.
# Also the status bar's tooltip during a run, on this machine.
# Usage: screenshots.sh [linux|tooltip|wayland|windows|all]
# Needs the linux and win64 builds; run it on an X server of its own:
#   bash tests/with-x-server.sh -screen 0 800x600x24 -- docs/screenshots.sh
# Uses xdotool, x11-utils, imagemagick and openbox; sway, wtype and grim for Wayland.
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

# Xvfb has no window manager of its own; a small one frames the window as a desktop would. Sets
# manager to its process.
window_manager() {
    openbox --sm-disable 2>/dev/null &
    manager=$!
    local started=$SECONDS
    until xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; do
        if ! kill -0 "$manager" 2>/dev/null || [ $((SECONDS - started)) -ge 60 ]; then
            echo "openbox did not take the display (no _NET_SUPPORTING_WM_CHECK within 60 s)" >&2
            return 1
        fi
        sleep 0.2
    done
}

linux() {
    local manager
    window_manager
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

# The status bar's tooltip during a run: what this machine says of its clock. A machine without a
# port has no run, so the program with the tests' recording stand-in for ppdev ticks here.
tooltip() {
    local manager program window x y width height left right top bottom
    window_manager
    ORVANTIC_PORT_LOG=/dev/null build/linux/orvantic_recording_port 2>/dev/null &
    program=$!
    window=$(window_of)
    xdotool windowfocus --sync "$window"
    xdotool key --window "$window" Return
    sleep 2
    read -r x y width height < <(xwininfo -id "$window" | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width/ { w = $NF } /^ *Height/ { h = $NF } END { print x, y, w, h }')
    read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d , |
        grep . || echo 0 0 0 0)
    # Resting on the status bar (the window's bottom 19 pixels) until Qt shows the tooltip.
    xdotool mousemove --sync "$((x + 40))" "$((y + height - 9))"
    sleep 2
    import -window root -crop "560x$((height + top + bottom + 60))+$((x - left))+$((y - top))" +repage \
        docs/orvantic-clock-tooltip.png
    echo "docs/orvantic-clock-tooltip.png: $(identify -format %wx%h docs/orvantic-clock-tooltip.png)"
    kill -TERM "$program"
    wait "$program" || true
    kill -TERM "$manager"
    wait "$manager" || true
}

# One headless sway a picture, as the caller unless that is root (which sway refuses): then as nobody.
wayland() {
    local scale session socket as_user=() compositor keyboard program name
    for scale in 1 2; do
        session=$(mktemp -d)
        chmod 755 "$session"
        mkdir -m 700 "$session/run"
        cp build/linux/orvantic "$session/"
        printf 'xwayland disable\nfont pango:sans-serif 9\noutput * scale %s bg #3c3c3c solid_color\n' "$scale" >"$session/config"
        if [ "$(id -u)" -eq 0 ]; then
            chown nobody:nogroup "$session/run"
            as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
        fi
        export XDG_RUNTIME_DIR=$session/run SWAYSOCK=$session/run/ipc HOME=$session/run
        unset DISPLAY
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 "${as_user[@]}" sway -c "$session/config" 2>/dev/null &
        compositor=$!
        for _ in $(seq 100); do
            swaymsg -t get_version >/dev/null 2>&1 && break
            sleep 0.1
        done
        for socket in "$session"/run/wayland-*; do
            [[ $socket == *.lock ]] || export WAYLAND_DISPLAY=${socket##*/}
        done
        # A keyboard for the session, held while wtype waits; a wtype of its own for each key would
        # come and go before Qt took it up.
        "${as_user[@]}" wtype -s 600000 &
        keyboard=$!
        "${as_user[@]}" "$session/orvantic" 2>/dev/null &
        program=$!
        # Enter once sway lists the keyboard and has given the program's window the focus.
        for _ in $(seq 600); do
            swaymsg -t get_inputs 2>/dev/null | grep -q '"keyboard"' &&
                swaymsg "[pid=$program] focus" >/dev/null 2>&1 && break
            sleep 0.2
        done
        "${as_user[@]}" wtype -k Return
        sleep 2.5
        name=docs/orvantic-wayland.png
        [ "$scale" = 1 ] || name=docs/orvantic-wayland-200.png
        "${as_user[@]}" grim "$session/run/output.png"
        # The output's plain background around the window, cut away.
        convert "$session/run/output.png" -trim +repage "$name"
        echo "$name: $(identify -format %wx%h "$name") with sway's title bar"
        kill -TERM "$program" "$keyboard" "$compositor"
        wait "$program" "$keyboard" "$compositor" || true
        rm -rf "$session"
    done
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

case "$what" in
linux | tooltip | wayland | windows) "$what" ;;
all) linux && tooltip && (wayland) && windows ;;
*) echo "usage: $0 [linux|tooltip|wayland|windows|all]" >&2; exit 2 ;;
esac
