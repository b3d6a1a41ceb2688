#!/usr/bin/env bash
# A request to end the real program is honoured at once, whatever it is doing: SIGTERM,
# SIGINT, SIGHUP or the window's close button (WM_DELETE_WINDOW, which Qt drops for a window
# that a modal dialog blocks) while the error dialog, the file dialog, a send's progress or a
# stop's progress is open (a child that writes without end, one that says nothing and goes on),
# and while "Uruchom" waits for the previous child. The program must end with 0, as after a
# close of its idle window. Usage: end_requests_under_xvfb.sh PROGRAM X_USER (the tool that
# clicks, types and closes). The X server outlives each run of the program (-noreset), which
# starts it afresh.
set -euo pipefail
program=$1
x_user=$2

if [[ ${IN_XVFB:-} != 1 ]]; then
    IN_XVFB=1 exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" "$program" "$x_user"
fi
export QT_QPA_PLATFORM=xcb
# The longest an end may take (END_LIMIT_MS, which the build sets for the machine's load and the
# sanitizers); a request dropped or held by what is open is still running after the 8 s that
# the wait allows.
limit_ms=${END_LIMIT_MS:-1000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Far more than a pipe holds, so that a child that does not read keeps the send waiting.
head -c 20000000 /dev/zero >"$work/big"

pid=
window=
fail() {
    echo "FAIL: $*"
    [[ -z $pid ]] || kill -KILL "$pid" 2>/dev/null || true
    exit 1
}

# The centre of a control, from its place in the window's design (the window opens at it).
declare -A centre=(
    [Edit3]="280 78" [Edit4]="280 50"
    [Button2]="573 38" [Button3]="653 38" [Button5]="573 80" [Button6]="493 24"
)
click() { "$x_user" click "$window" ${centre[$1]}; }
type_into() {
    click "$1"
    "$x_user" type "$window" "$2"
}

# The program's windows other than the main one that show now; Qt names their class after the
# program's file.
class=$(basename "$program")
dialogs() {
    local id
    for id in $(xwininfo -root -children | sed -n "s/^ *\(0x[0-9a-f]*\) .*(\"$class\".*/\1/p"); do
        [[ $id == "$window" ]] && continue
        xwininfo -id "$id" | grep -q IsViewable && echo "$id"
    done
    return 0
}
wait_for_dialog() {
    for _ in $(seq 100); do
        [[ -n $(dialogs) ]] && return 0
        sleep 0.05
    done
    fail "$1: no dialog showed"
}

start_program() {
    # In the test's own folder: the file dialog opens at the current one, and what an end
    # request costs must not depend on how much a build folder holds.
    (cd "$work" && exec "$program") &
    pid=$!
    window=
    for _ in $(seq 100); do
        if info=$(xwininfo -name "Pipe control" 2>/dev/null) && grep -q IsViewable <<<"$info"; then
            window=$(sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")
            break
        fi
        sleep 0.05
    done
    [[ -n $window ]] || fail "the window did not show"
}

# What the program is doing when the request comes.
error_dialog() {
    click Button2
    click Button5 # an empty file field: code -12
    wait_for_dialog "error dialog"
}
file_dialog() {
    click Button6
    wait_for_dialog "file dialog"
}
send_progress() {
    type_into Edit4 "-c 'exec sleep 100'"
    type_into Edit3 "$work/big"
    click Button2
    click Button5
    wait_for_dialog "send"
}
# A child that writes without end, in bursts of a megabyte with a pause after each: a stop ends
# once it has shown the pending-output cap, which then takes seconds however fast the view is,
# so that its dialog shows for certain. `yes` alone would reach the cap before the dialog's delay
# on a fast machine.
endless_writer="-c 'while yes | head -c 1000000; do sleep 0.1; done'"
stop_progress() {
    type_into Edit4 "$endless_writer"
    click Button2
    click Button3
    wait_for_dialog "stop"
}
quiet_stop() {
    type_into Edit4 "-c 'exec sleep 100'"
    click Button2
    click Button3
    wait_for_dialog "quiet stop"
}
restart_over_child() {
    type_into Edit4 "$endless_writer"
    click Button2
    click Button2
    wait_for_dialog "restart"
}

request() {
    case $1 in
    close) "$x_user" close "$window" ;;
    *) kill -"$1" "$pid" ;;
    esac
}

cases=(
    "error_dialog TERM" "error_dialog INT" "error_dialog HUP" "error_dialog close"
    "file_dialog TERM" "file_dialog close"
    "send_progress TERM" "send_progress close"
    "stop_progress HUP" "stop_progress close"
    "quiet_stop TERM" "quiet_stop close"
    "restart_over_child INT" "restart_over_child close"
)
# Every case runs, so that one report shows each that fails.
failed=0
for case in "${cases[@]}"; do
    read -r state how <<<"$case"
    start_program
    "$state"
    began=$(date +%s%N)
    request "$how"
    while kill -0 "$pid" 2>/dev/null && (($(date +%s%N) - began < 8000000000)); do
        sleep 0.01
    done
    took=$((($(date +%s%N) - began) / 1000000))
    status=0
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null || true
        verdict="still running after ${took} ms"
    else
        wait "$pid" || status=$?
        verdict="ended with $status after ${took} ms"
    fi
    pid=
    if [[ $status == 0 && $verdict == ended* ]] && ((took <= limit_ms)); then
        echo "PASS: $case: $verdict"
    else
        echo "FAIL: $case: $verdict"
        failed=1
    fi
done
exit $failed
