#!/usr/bin/env bash
# The real Windows program (pipe-control.exe in $1) under Wine on a private X server, driven as a
# user would with the window driver ($2): "Uruchom" starts cmd.exe, a typed echo comes back into
# the view, "Zabij proces" ends cmd, and closing the window ends the program with 0.
set -uo pipefail
program=$1
window_driver=$2
. "$(dirname "$0")/wine_display.sh" "$0" "$@"

marker=pipe-control-smoke-$$
wine "$program" </dev/null >>"$log" 2>&1 &
pid=$!
# Places in the client area: "Uruchom", "Zabij proces", "Odczytaj", the input line, the view.
start=573,38 end=653,38 read=658,539 input=300,564 view=300,300
driver wait:60 click:$start child:cmd.exe:30:$view click:$input "type:echo $marker" key:enter \
    "shows:$marker:$view:30:$read" click:$end nochild:cmd.exe:30:$view ||
    fail "the window did not do what was asked"
driver close || fail "the window could not be asked to close"
status=0
wait "$pid" || status=$?
((status == 0)) || fail "the program ended with $status"
echo "PASS: cmd.exe answered \"echo $marker\" in the view, ended on Zabij proces; exit status 0"
