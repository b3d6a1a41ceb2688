#!/usr/bin/env bash
# Starts the program (the path in $1) on the offscreen platform, which has no X server behind
# it. Once the program catches SIGTERM, it must keep running a second more, then end with 0 on
# SIGTERM.
set -uo pipefail
program=$1

QT_QPA_PLATFORM=offscreen "$program" &
pid=$!
catchesTerm() {
    local caught
    caught=$(sed -n 's/^SigCgt:\s*//p' "/proc/$pid/status" 2>/dev/null) || return 1
    [[ -n $caught ]] && (((0x$caught >> 14) & 1))
}
for _ in $(seq 300); do
    catchesTerm && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
sleep 1
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "FAIL: the program ended by itself, status $?"
    exit 1
fi
catchesTerm || { kill -KILL "$pid"; echo "FAIL: the program never caught SIGTERM"; exit 1; }
kill -TERM "$pid"
wait "$pid"
status=$?
[[ $status == 0 ]] || { echo "FAIL: exit status $status after SIGTERM"; exit 1; }
echo "PASS: it ran on the offscreen platform and ended with status 0"
