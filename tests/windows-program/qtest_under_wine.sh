#!/bin/bash
# Runs a Qt Test program (the Windows .exe in $1, its arguments after it) under Wine and shows its
# report as it grows. Under Wine, Qt Test writes nothing to a pipe, so the report goes to a file.
# Wine's own output goes to a file too, shown after a failure: a child that a test leaves running
# would otherwise hold ctest's pipe open, and ctest would wait for it.
# Wine hands a program no QT_* variable of Linux: WINEQT_QPA_PLATFORM reaches it as
# QT_QPA_PLATFORM.
set -u
program=$1
shift
name=$(basename "$program" .exe)
report=$(mktemp "./$name.XXXXXX.txt")
log=$(mktemp "./$name.XXXXXX.log")
trap 'rm -f "$report" "$log"' EXIT
wine "$program" -o "$(basename "$report"),txt" "$@" </dev/null >"$log" 2>&1 &
pid=$!
# Polled rather than watched: tail watching the report for changes missed, in half the runs,
# the end of the program for ten seconds, once the program had opened the report anew.
tail ---disable-inotify -s 0.1 -n +1 -f --pid="$pid" "$report"
status=0
wait "$pid" || status=$?
if ((status != 0)); then
    echo "--- $name ended with $status; what Wine wrote:"
    cat "$log"
fi
exit "$status"
