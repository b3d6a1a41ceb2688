#!/bin/sh
# The whole program for Windows, tested under Wine: builds Qt for Windows when the cache lacks it
# (scripts/qt-mingw.sh, about 20 minutes on 2 cores the first time), cross-builds the program,
# its window and controller tests and its installer (preset windows), and runs the window tests
# offscreen in a fresh Wine prefix that goes when the run ends, then the real program and its
# installer on private X servers. The controller's own Windows tests run in test-win32.sh.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh win32
PIPECTRL_QT_WINDOWS=$(scripts/qt-mingw.sh | tail -1)
export PIPECTRL_QT_WINDOWS

# As in test-win32.sh: a prefix of its own, without a display, its services started first with
# their output sent away, so that ctest does not wait for them.
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/pipectrl-wine.XXXXXX")"
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT INT TERM
wineserver -p >/dev/null 2>&1
wineboot -i >/dev/null 2>&1

jobs="$(nproc)"
cmake --preset windows
cmake --build --preset windows -j"$jobs"
ctest --preset windows -j"$jobs"
