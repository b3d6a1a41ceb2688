#!/usr/bin/env bash
# Installs the build ($1) into a scratch root with prefix /usr, as the package does, and checks
# that each file lands where desktops, man and Debian look for it, and that the pieces agree.
set -euo pipefail
build=$1
id=org.pipecontrol.PipeControl

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

expected="usr/bin/pipe-control
usr/share/applications/$id.desktop
usr/share/doc/pipe-control/changelog.gz
usr/share/doc/pipe-control/copyright
usr/share/icons/hicolor/scalable/apps/$id.svg
usr/share/man/man1/pipe-control.1.gz
usr/share/metainfo/$id.metainfo.xml"
installed=$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[[ $installed == "$expected" ]] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$installed"))"

# The metainfo's launchable must name an installed desktop entry, whose icon must be installed.
appstreamcli validate-tree --no-net "$root" >/dev/null || fail "appstreamcli validate-tree:
$(appstreamcli validate-tree --no-net "$root")"
icon=$(sed -n 's/^Icon=//p' "$root/usr/share/applications/$id.desktop")
[[ -f $root/usr/share/icons/hicolor/scalable/apps/$icon.svg ]] ||
    fail "the desktop entry's icon '$icon' is not installed"

# The installed program searches only the system's library paths.
if readelf -d "$root/usr/bin/pipe-control" | grep -E 'RPATH|RUNPATH'; then
    fail "the installed program has its own library search path"
fi

# Compressed as Debian wants: at the highest level (extra flags 2), with neither the file's name
# nor a time stamp in the header (flags 0, time 0), so that every build gives the same bytes.
for file in usr/share/man/man1/pipe-control.1.gz usr/share/doc/pipe-control/changelog.gz; do
    gzip -t "$root/$file" || fail "$file is not gzip"
    header=$(od -An -tx1 -j3 -N6 "$root/$file" | tr -d ' \n')
    [[ $header == 000000000002 ]] || fail "$file: gzip flags, time and extra flags are $header"
done

((failed == 0)) && echo "PASS: $(wc -l <<<"$installed") files in place"
exit "$failed"
