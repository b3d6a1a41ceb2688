#!/usr/bin/env bash
# The Windows program ($1, as the portable .zip holds it) under Wine leaves nothing in the
# registry: Qt's file dialog, opened from "Zapisuj do pliku..." (Ctrl+Shift+S) and cancelled,
# writes its folders to HKCU\Software\QtProject while the program runs, and the key is gone when
# the program has ended; another Qt program's settings there stay. The window driver is $2.
set -uo pipefail
program=$1
window_driver=$2
. "$(dirname "$0")/wine_display.sh" "$0" "$@"

. "$(dirname "$0")/qt_registry.sh"

# Opens the file dialog once, cancels it, and closes the program, which must end with 0.
run_with_file_dialog() {
    wine "$program" </dev/null >>"$log" 2>&1 &
    local pid=$! status=0
    driver wait:60 key:ctrl+shift+s || fail "the window took no Ctrl+Shift+S"
    wine "$window_driver" "Zapisuj do pliku" wait:60 close </dev/null 2>>"$log" ||
        fail "no file dialog showed, or it could not be cancelled"
    # Qt writes when the dialog is gone, before the window takes input again.
    for _ in $(seq 300); do
        exists "$file_dialog_key" && break
        sleep 0.1
    done
    exists "$file_dialog_key" || fail "the file dialog wrote no $file_dialog_key during the run"
    driver close || fail "the window could not be asked to close"
    wait "$pid" || status=$?
    ((status == 0)) || fail "the program ended with $status"
}

run_with_file_dialog
! exists "$qt_key" || fail "a run left $(wine reg query "$qt_key" /s </dev/null 2>&1)"

wine reg add "$another_program_key" /v kept /d yes /f </dev/null >>"$log" 2>&1 ||
    fail "could not write another program's key"
run_with_file_dialog
! exists "$qt_key\\OrganizationDefaults" ||
    fail "a run beside another Qt program's settings left $qt_key\\OrganizationDefaults"
exists "$another_program_key" || fail "a run took another Qt program's settings"
echo "PASS: the file dialog's key, there while the program ran, went with the run;" \
    "another Qt program's stayed"
