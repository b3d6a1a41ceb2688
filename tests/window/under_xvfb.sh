#!/usr/bin/env bash
# Runs the command in "$@" on a private X server of its own, on Qt's X platform. The server
# picks a free display itself, so that tests running side by side never share one.
set -euo pipefail
displays=$(mktemp)
trap 'kill "$server" 2>/dev/null || true; rm -f "$displays"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displays" 2>/dev/null &
server=$!
for _ in $(seq 100); do
    [[ -s $displays ]] && break
    sleep 0.1
done
[[ -s $displays ]] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$displays")" QT_QPA_PLATFORM=xcb
"$@"
