#!/usr/bin/env bash
# The real program's window on screens too small for its design at the desktop's scale: it
# opens no larger than the screen, centred where it fits, its top left corner on the screen,
# and never below its minimum size. Each case is a screen, a scale (QT_SCALE_FACTOR) and the
# client size expected, in the screen's pixels. Usage: placement_under_xvfb.sh PROGRAM
set -euo pipefail
program=$1

cases=(
    # the design fits: 701 x 580, centred
    "1024x768 1 701x580"
    # 910 x 512 logical pixels: as high as the screen
    "1366x768 1.5 1052x768"
    # 640 x 512 logical pixels: as wide and as high as the screen
    "1280x1024 2 1280x1024"
    # 400 x 300 logical pixels: as high as the screen, at its narrowest width, at the left edge
    "400x300 1 489x300"
    # 400 x 120 logical pixels: the minimum size, 489 x 149, at the top left
    "400x120 1 489x149"
)

if [[ ${IN_XVFB:-} != 1 ]]; then
    failed=0
    for case in "${cases[@]}"; do
        read -r screen _ _ <<<"$case"
        IN_XVFB=1 xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$program" "$case" || failed=1
    done
    exit $failed
fi

read -r screen scale expected <<<"$2"
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale "$program" &
pid=$!
info=
for _ in $(seq 100); do
    if info=$(xwininfo -name "Pipe control" 2>/dev/null) && grep -q IsViewable <<<"$info"; then
        break
    fi
    sleep 0.1
done
kill -TERM "$pid"
wait "$pid" || true
value() { sed -n "s/^ *$1: *//p" <<<"$info"; }
x=$(value "Absolute upper-left X")
y=$(value "Absolute upper-left Y")
size="$(value Width)x$(value Height)"
screen_width=${screen%x*}
screen_height=${screen#*x}
width=${size%x*}
height=${size#*x}
verdict="$screen at $scale: client $size at $x,$y"
if [[ $size != "$expected" ]]; then
    echo "FAIL: $verdict, expected $expected"
    exit 1
fi
# Centred where the window fits; otherwise at the screen's edge.
centred_x=$(((screen_width - width) / 2))
centred_y=$(((screen_height - height) / 2))
((centred_x < 0)) && centred_x=0
((centred_y < 0)) && centred_y=0
if ((x < 0 || y < 0 || (x - centred_x) ** 2 > 4 || (y - centred_y) ** 2 > 4)); then
    echo "FAIL: $verdict, expected at $centred_x,$centred_y"
    exit 1
fi
echo "PASS: $verdict"
