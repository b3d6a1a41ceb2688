#!/bin/sh
# Renders the icon's PNGs, which the program embeds as its window icon (Qt reads PNG without
# a plugin), after a change to the SVG. Needs rsvg-convert (Debian: librsvg2-bin).
set -eu
cd "$(dirname "$0")"
for size in 64 256; do
    rsvg-convert -w "$size" -h "$size" org.pipecontrol.PipeControl.svg \
        -o "org.pipecontrol.PipeControl-$size.png"
done
