#!/usr/bin/env bash
# Starts the program ($1) on a private X server and checks that desktops can tie its window to
# the desktop entry ($2): the window's WM_CLASS class is the entry's StartupWMClass, and the
# window carries its own icon in both sizes it was drawn in. SIGTERM must then end it with 0.
set -euo pipefail
program=$1
entry=$2

if [[ ${IN_XVFB:-} != 1 ]]; then
    IN_XVFB=1 exec xvfb-run -a "$0" "$program" "$entry"
fi

fail() {
    echo "FAIL: $*"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exit 1
}

wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[[ -n $wm_class ]] || { echo "FAIL: $entry has no StartupWMClass"; exit 1; }

QT_QPA_PLATFORM=xcb "$program" &
pid=$!
window=
for _ in $(seq 100); do
    if info=$(xwininfo -name "Pipe control" 2>/dev/null) && grep -q IsViewable <<<"$info"; then
        window=$(sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")
        break
    fi
    sleep 0.1
done
[[ -n $window ]] || fail "the window did not show"

# WM_CLASS(STRING) = "instance", "class"
class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= ".*", "\(.*\)"$/\1/p')
[[ $class == "$wm_class" ]] || fail "WM_CLASS class is '$class', the desktop entry says '$wm_class'"
# The icon follows the window's first showing; it may take a moment.
for _ in $(seq 50); do
    icons=$(xprop -len 1000000 -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' |
        tr '\n' ' ' || true)
    [[ -z $icons ]] || break
    sleep 0.1
done
[[ $icons == "Icon (64 x 64) Icon (256 x 256) " ]] || fail "window icons: '$icons'"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[[ $status == 0 ]] || fail "exit status $status after SIGTERM"
echo "PASS: WM_CLASS class '$class', icons: $icons"
