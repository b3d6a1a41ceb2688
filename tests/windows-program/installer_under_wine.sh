#!/usr/bin/env bash
# The installer ($1) under Wine: a silent install puts the program into Program Files with a
# Start-menu entry and an entry among the installed programs; the installed program starts, and
# cmd.exe started from its window answers a typed echo (the window driver, $2); an uninstall
# while it runs removes nothing, and a silent uninstall after it leaves none of it.
set -uo pipefail
setup=$1
window_driver=$2
. "$(dirname "$0")/wine_display.sh" "$0" "$@"

folder="$WINEPREFIX/drive_c/Program Files/Pipe Control"
entry="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pipe Control.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\PipeControl'
registered() { wine reg query "$key" /v UninstallString </dev/null >/dev/null 2>&1; }

wine "$setup" /S </dev/null >>"$log" 2>&1 || fail "the silent install failed"
for file in pipe-control.exe uninstall.exe LICENSE.txt; do
    [[ -f $folder/$file ]] || fail "no $file in Program Files/Pipe Control: $(ls "$folder" 2>&1)"
done
[[ -f $entry ]] || fail "no Start-menu entry"
registered || fail "not among the installed programs"

wine "C:\\Program Files\\Pipe Control\\pipe-control.exe" </dev/null >>"$log" 2>&1 &
pid=$!
marker=pipe-control-installed-$$
# Places in the client area: "Uruchom", "Zabij proces", "Odczytaj", the input line, the view.
start=573,38 end=653,38 read=658,539 input=300,564 view=300,300
driver wait:60 click:$start child:cmd.exe:30 click:$input "type:echo $marker" key:enter \
    "shows:$marker:$view:30:$read" click:$end nochild:cmd.exe:30 ||
    fail "cmd.exe started from the installed program did not answer in its view"
# While the program runs its file cannot go: the uninstaller removes nothing, and the
# installation keeps its entry. The uninstaller runs on from a copy of itself in the temporary
# folder (~nsu*.tmp\Un.exe): the checks wait for that copy to end.
wine "C:\\Program Files\\Pipe Control\\uninstall.exe" /S </dev/null >>"$log" 2>&1
for _ in $(seq 600); do
    pgrep -f '~nsu[^ ]*Un\.exe' >/dev/null || break
    sleep 0.1
done
for file in pipe-control.exe uninstall.exe LICENSE.txt; do
    [[ -f $folder/$file ]] || fail "the refused uninstall removed $file"
done
[[ -f $entry ]] || fail "the refused uninstall removed the Start-menu entry"
registered || fail "the refused uninstall removed the entry among the installed programs"
driver close || fail "the installed program could not be asked to close"
status=0
wait "$pid" || status=$?
((status == 0)) || fail "the installed program ended with $status"

wine "C:\\Program Files\\Pipe Control\\uninstall.exe" /S </dev/null >>"$log" 2>&1 ||
    fail "the silent uninstall failed"
# The uninstaller runs on from a copy of itself, which ends on its own.
for _ in $(seq 600); do
    [[ -e $folder ]] || break
    sleep 0.1
done
[[ ! -e $folder ]] || fail "left behind: $(find "$folder" 2>&1)"
[[ ! -e $entry ]] || fail "the Start-menu entry is left behind"
! registered || fail "still among the installed programs"
echo "PASS: installed, cmd.exe answered in the installed program's view, closed with 0," \
    "uninstalled without a trace"
