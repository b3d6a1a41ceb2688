#!/usr/bin/env bash
# Starts the program (the path in $1) on a private X server, checks that its window shows at
# 701 x 580 in the centre of the 1024 x 768 screen, then ends it with SIGTERM, which closes the
# window as its close button does; the program must then exit with 0.
set -euo pipefail
program=$1

if [[ ${IN_XVFB:-} != 1 ]]; then
    IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$program"
fi

export QT_QPA_PLATFORM=xcb
"$program" &
pid=$!
info=
for _ in $(seq 100); do
    if info=$(xwininfo -name "Pipe control" 2>/dev/null) && grep -q IsViewable <<<"$info"; then
        break
    fi
    sleep 0.1
done
value() { sed -n "s/^ *$1: *//p" <<<"$info"; }
fail() {
    echo "FAIL: $*"
    echo "$info"
    kill "$pid" 2>/dev/null || true
    exit 1
}
[[ $(value "Map State") == IsViewable ]] || fail "the window did not show"
[[ $(value Width) == 701 && $(value Height) == 580 ]] || fail "client area is not 701 x 580"
x=$(value "Absolute upper-left X")
y=$(value "Absolute upper-left Y")
((x >= 160 && x <= 163 && y >= 93 && y <= 95)) || fail "not centred: at $x,$y"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[[ $status == 0 ]] || fail "exit status $status after SIGTERM"
echo "PASS: shown at $x,$y, 701 x 580, ended with status 0"
