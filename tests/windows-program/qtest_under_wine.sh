#!/bin/sh
# Runs a Qt Test program (the Windows .exe in $1, its arguments after it) under Wine and shows its
# report. Under Wine, Qt Test writes nothing to a pipe, so the report goes to a file first.
# Wine hands a program no QT_* variable of Linux: WINEQT_QPA_PLATFORM reaches it as
# QT_QPA_PLATFORM.
set -u
program=$1
shift
report=$(mktemp "./$(basename "$program" .exe).XXXXXX.txt")
status=0
wine "$program" -o "$(basename "$report"),txt" "$@" || status=$?
cat "$report"
rm -f "$report"
exit "$status"
