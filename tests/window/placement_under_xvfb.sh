#!/usr/bin/env bash
# The real program's window on screens too small for its design at the desktop's scale: it
# opens no larger than the screen, centred where it fits, and never below its minimum size.
# Each case is a screen, a scale (QT_SCALE_FACTOR) and the client size expected, in the screen's
# pixels, without a window manager. Each runs again under a window manager (openbox), whose
# frame must then lie on the screen too, or, where even the minimum size does not fit, start on
# it, so that the title bar can be reached. Usage: placement_under_xvfb.sh PROGRAM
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

# The exit status of a case whose window manager ended before the window was measured.
wm_ended=3

if [[ ${IN_XVFB:-} != 1 ]]; then
    failed=0
    for case in "${cases[@]}"; do
        read -r screen _ _ <<<"$case"
        for wm in none openbox; do
            status=0
            IN_XVFB=1 xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$program" "$case" "$wm" ||
                status=$?
            # The window manager itself ended during the case (see wm_ended): nothing of our
            # program was measured, so the case runs once more, and the log says so.
            if ((status == wm_ended)); then
                echo "NOTE: $case, $wm: the window manager ended on its own; the case runs once more"
                status=0
                IN_XVFB=1 xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$program" "$case" "$wm" ||
                    status=$?
            fi
            ((status == 0)) || failed=1
        done
    done
    exit $failed
fi

read -r screen scale expected <<<"$2"
wm=$3
wm_pid=
wm_log=$(mktemp)
trap 'rm -f "$wm_log"' EXIT
if [[ $wm == openbox ]]; then
    openbox --sm-disable >"$wm_log" 2>&1 &
    wm_pid=$!
    # The window manager has taken the screen once it names itself on the root window.
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.05
    done
fi
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale "$program" &
pid=$!
info=
extents=
for _ in $(seq 100); do
    if info=$(xwininfo -name "Pipe control" 2>/dev/null) && grep -q IsViewable <<<"$info"; then
        [[ $wm == none ]] && break
        # Framed: the window manager has said how large the frame is, and the window has been
        # placed against it.
        extents=$(xprop -name "Pipe control" _NET_FRAME_EXTENTS 2>/dev/null |
            sed -n 's/.*= //p' | tr -d ' ')
        [[ -n $extents ]] && break
    fi
    sleep 0.05
done
[[ $wm == none ]] || sleep 0.5
info=$(xwininfo -name "Pipe control" 2>/dev/null || true)
kill -TERM "$pid"
wait "$pid" || true
if [[ -n $wm_pid ]]; then
    if ! kill "$wm_pid" 2>/dev/null; then
        wm_status=0
        wait "$wm_pid" || wm_status=$?
        echo "openbox ended with status $wm_status before the window was measured; its output:"
        cat "$wm_log"
        exit $wm_ended
    fi
fi

value() { sed -n "s/^ *$1: *//p" <<<"$info"; }
x=$(value "Absolute upper-left X")
y=$(value "Absolute upper-left Y")
width=$(value Width)
height=$(value Height)
screen_width=${screen%x*}
screen_height=${screen#*x}
verdict="$screen at $scale, $wm: client ${width}x$height at $x,$y"
fail() {
    echo "FAIL: $verdict: $*"
    exit 1
}
[[ -n $x ]] || fail "the window did not show"

if [[ $wm == none ]]; then
    [[ ${width}x$height == "$expected" ]] || fail "expected $expected"
    # Centred where the window fits; otherwise at the screen's edge.
    centred_x=$(((screen_width - width) / 2))
    centred_y=$(((screen_height - height) / 2))
    ((centred_x < 0)) && centred_x=0
    ((centred_y < 0)) && centred_y=0
    if ((x < 0 || y < 0 || (x - centred_x) ** 2 > 4 || (y - centred_y) ** 2 > 4)); then
        fail "expected at $centred_x,$centred_y"
    fi
else
    IFS=, read -r left right top bottom <<<"$extents"
    verdict+=", frame $left,$right,$top,$bottom"
    ((x - left >= 0 && y - top >= 0)) || fail "the frame's top left is off the screen"
    minimum_width=$(awk -v s="$scale" 'BEGIN { print int(489 * s) }')
    minimum_height=$(awk -v s="$scale" 'BEGIN { print int(149 * s) }')
    fits=$((minimum_width + left + right <= screen_width &&
        minimum_height + top + bottom <= screen_height))
    if ((fits)); then
        ((x + width + right <= screen_width && y + height + bottom <= screen_height)) ||
            fail "the frame reaches beyond the screen"
        expected_width=${expected%x*}
        expected_height=${expected#*x}
        ((width <= expected_width && height <= expected_height)) || fail "larger than $expected"
    fi
fi
echo "PASS: $verdict"
