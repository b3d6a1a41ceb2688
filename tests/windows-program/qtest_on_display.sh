#!/usr/bin/env bash
# Runs a Qt Test program under Wine as qtest_under_wine.sh does, but beside a private X server
# and in a Wine prefix of its own, whose services start on that display: only there does Wine
# give the console child of a program without a console (cmd.exe started by the window) a
# console of its own, as Windows does.
set -uo pipefail
. "$(dirname "$0")/wine_display.sh" "$0" "$@"
"$(dirname "$0")/qtest_under_wine.sh" "$@"
