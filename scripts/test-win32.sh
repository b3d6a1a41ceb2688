#!/bin/sh
# Cross-builds the platform layer, the controller and their tests for 64-bit Windows with
# mingw-w64, and runs the tests under Wine, in a fresh Wine prefix that goes when the run ends.
set -eu
cd "$(dirname "$0")/.."

packages="g++-mingw-w64-x86-64 wine wine64"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $package"
done
if [ -n "$missing" ]; then
    install="apt-get install -y --no-install-recommends$missing"
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -q && DEBIAN_FRONTEND=noninteractive $install
    elif command -v sudo >/dev/null 2>&1; then
        sudo apt-get update -q && sudo DEBIAN_FRONTEND=noninteractive $install
    else
        echo "Missing packages; install them as root with: $install" >&2
        exit 1
    fi
fi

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
# Under Wine a test program now and then fails to come up at all (no output, 0.01 s) on a busy
# machine; the preset runs a failed test up to twice more, and the log still shows the failure.
ctest --preset win32 -j"$jobs"
