#!/bin/sh
# Renders the icon's PNGs, which the program embeds as its window icon (Qt reads PNG without
# a plugin), and the Windows icon, after a change to the SVG. Needs rsvg-convert (Debian:
# librsvg2-bin) and ImageMagick (imagemagick).
set -eu
cd "$(dirname "$0")"
for size in 64 256; do
    rsvg-convert -w "$size" -h "$size" org.pipecontrol.PipeControl.svg \
        -o "org.pipecontrol.PipeControl-$size.png"
done
# The Windows program's icon, in the sizes Explorer and the Start menu ask for (ImageMagick).
convert org.pipecontrol.PipeControl-256.png -define icon:auto-resize=256,64,48,32,24,16 \
    ../windows/pipe-control.ico
