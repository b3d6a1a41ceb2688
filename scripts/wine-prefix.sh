# Sourced by the scripts that run programs under Wine: a prefix of their own, without a display,
# quiet, removed when the script ends. wineserver and wineboot come first, their output sent
# away: a test run that captures output would otherwise wait for the services that wineboot
# leaves running.
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/pipectrl-wine.XXXXXX")"
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
unset DISPLAY WAYLAND_DISPLAY
wine_prefix_cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
trap wine_prefix_cleanup EXIT INT TERM
wineserver -p >/dev/null 2>&1
wineboot -i >/dev/null 2>&1
