#!/bin/sh
# Renders the icon from orvantic.svg: the PNG sizes of the freedesktop hicolor theme, and the
# multi-size .ico the Windows program carries.
# Usage: make-icons.sh OUTPUT-FOLDER
# Writes OUTPUT-FOLDER/hicolor/NxN/apps/orvantic.png and OUTPUT-FOLDER/orvantic.ico.
set -eu
svg="$(dirname "$0")/orvantic.svg"
out=$1

for size in 16 24 32 48 64 128 256; do
    mkdir -p "$out/hicolor/${size}x${size}/apps"
    rsvg-convert --width "$size" --height "$size" --output "$out/hicolor/${size}x${size}/apps/orvantic.png" "$svg"
done

# The small sizes as bitmaps, which every Windows reads; 256 px as PNG, as Windows keeps it.
png() { echo "$out/hicolor/$1x$1/apps/orvantic.png"; }
icotool --create --output "$out/orvantic.ico" "$(png 16)" "$(png 24)" "$(png 32)" "$(png 48)" --raw="$(png 256)"
