#!/usr/bin/env bash
# The installer ($1) under Wine as a user goes through it, on a private X server: the licence,
# the choice of users, the folder, the installation, and the last page, whose check "Uruchom Pipe
# Control" is ticked; "Zakończ" then starts the installed program. The window driver is $2.
set -uo pipefail
setup=$1
window_driver=$2
. "$(dirname "$0")/wine_display.sh" "$0" "$@"

wine "$setup" </dev/null >>"$log" 2>&1 &
pid=$!
# The title is the caption and the page's: Modern UI's pages have " ".
installer() {
    wine "$window_driver" "Instalator Pipe Control " "$@" </dev/null 2>>"$log"
}
installer wait:60 "press:Zgadzam się:60" "press:Dalej >:60" "press:Zainstaluj:60" ||
    fail "the installer's pages did not lead to the installation"
installer "checked:Uruchom Pipe Control:120" ||
    fail "the last page has no ticked check \"Uruchom Pipe Control\""
installer "press:Zakończ:30" || fail "the last page could not be closed"
status=0
wait "$pid" || status=$?
((status == 0)) || fail "the installer ended with $status"
[[ -f "$WINEPREFIX/drive_c/Program Files/Pipe Control/pipe-control.exe" ]] ||
    fail "the program is not in Program Files"

driver wait:60 || fail "the ticked check started no program"
driver close || fail "the started program could not be asked to close"
echo "PASS: through the installer's pages; its ticked check started the installed program"
