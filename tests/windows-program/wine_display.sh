# Sourced by the tests of the real Windows program: a private X server and a Wine prefix of the
# test's own, both gone when the test ends, and `driver`, which runs the window driver.
# Usage: . wine_display.sh "$0" "$@"   (the script re-runs itself under xvfb-run first)
if [[ ${IN_XVFB:-} != 1 ]]; then
    IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
fi
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pipectrl-wine.XXXXXX")
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
log=$WINEPREFIX.log
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$log"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- what Wine wrote:"
    cat "$log" 2>/dev/null || true
    exit 1
}
# Wine's services start on their own first, their output away from the test's.
wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
driver() {
    wine "$window_driver" "Pipe control" "$@" </dev/null 2>>"$log"
}
