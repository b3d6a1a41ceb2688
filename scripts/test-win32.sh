#!/bin/sh
# Cross-builds the platform layer, the controller and their tests for 64-bit Windows with
# mingw-w64, and runs the tests under Wine, in a fresh Wine prefix that goes when the run ends.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh win32

# A prefix of its own, without a display, quiet. wineserver and wineboot come first, their
# output sent away: a test run that captures output would otherwise wait for the services
# that wineboot leaves running.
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
cmake --preset win32
cmake --build --preset win32 -j"$jobs"
ctest --preset win32 -j"$jobs"
