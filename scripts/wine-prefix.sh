#!/bin/sh
# A Wine prefix of the tests' own, without a display and quiet:
#   wine-prefix.sh create PREFIX [SECONDS]   a fresh prefix, its server and services running
#   wine-prefix.sh remove PREFIX             its server ended, the prefix gone
# The server stays up until remove, or SECONDS after its last program has ended. wineserver and
# wineboot come first, their output sent away: a test or a build step that captures output
# would otherwise wait for the services that wineboot leaves running.
set -eu
usage() {
    echo "usage: $0 create PREFIX [SECONDS] | remove PREFIX" >&2
    exit 2
}
[ $# -ge 2 ] || usage
what=$1
WINEPREFIX=$(realpath -m "$2")
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
unset DISPLAY WAYLAND_DISPLAY

remove() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}

case $what in
create)
    remove
    mkdir -p "$WINEPREFIX"
    wineserver -p${3:-} >/dev/null 2>&1
    wineboot -i >/dev/null 2>&1
    ;;
remove) remove ;;
*) usage ;;
esac
