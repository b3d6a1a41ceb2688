#!/usr/bin/env bash
# The window's font on the Windows platform under Wine, which has none of Microsoft's fonts but
# the host's: the face it resolves to is one of the sans fallbacks and an outline face, never
# the serif face (C059) that a bare match once gave; the same with Liberation Sans installed
# into the prefix.
#   fonts_under_wine.sh FONT_PROBE.EXE LIBERATION_SANS.TTF
set -uo pipefail
probe=$1
liberation=$2
. "$(dirname "$0")/wine_display.sh" "$0" "$@"

check() {
    local what=$1 out family scalable
    out=$(wine "$probe" </dev/null 2>>"$log" | tr -d '\r') || fail "$what: the probe failed"
    family=$(sed -n 1p <<<"$out")
    scalable=$(sed -n 2p <<<"$out")
    case $family in
    "Microsoft Sans Serif" | Tahoma | "Segoe UI" | Arial | "Liberation Sans" | "DejaVu Sans") ;;
    *) fail "$what: the window's font is \"$family\", no sans fallback" ;;
    esac
    [[ $scalable == 1 ]] || fail "$what: \"$family\" is no outline face"
    echo "PASS: $what: \"$family\""
}
check "no Microsoft fonts"
cp "$liberation" "$WINEPREFIX/drive_c/windows/Fonts/" || fail "Liberation Sans not installed"
check "Liberation Sans in the prefix"
