#!/usr/bin/env bash
# Installs, through apt-get, the Debian packages of the named sets that are missing, and nothing
# when none is; safe to run any number of times. Usage: scripts/install-deps.sh SET...
#   build  what building and running the program need
#   test   what the Linux tests, benchmarks and fuzzers need on top of that
#   win32  what the Windows build and its run under Wine need
# Without a set it lists the sets and installs nothing. As root apt-get runs directly, otherwise
# through sudo; with neither, the script prints the line to run as root and fails. apt-get's own
# output goes to a log, which is shown when it fails.
set -euo pipefail

build=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev qt6-wayland qt6-translations-l10n
    # the X server's close of a window that a dialog blocks
    libxcb1-dev
    fonts-dejavu-core
)
test=(
    libgtest-dev libgmock-dev libbenchmark-dev
    # clang and its runtimes build the fuzzers and the clang preset; llvm's symbolizer names the
    # frames in their reports
    clang libclang-rt-14-dev llvm clang-format clang-tidy
    xvfb xauth x11-utils imagemagick weston
    # a window manager, whose frame the window's placement on small screens must keep in sight
    openbox
    fonts-liberation2 fonts-urw-base35
    # the locale sources from which the tests generate a Latin-2 locale of their own
    locales
    # an interactive interpreter, which the window's session tests interrupt and question
    python3-minimal
    # the packaging tests: validators, the man page check, building and checking the .deb
    desktop-file-utils appstream man-db lintian dpkg-dev file
)
win32=(
    # GoogleTest's sources (googletest), cross-built with the mingw-w64 compiler, run under Wine
    googletest g++-mingw-w64-x86-64 wine wine64
    # Qt for Windows from Debian's qt6-base source (apt-get source unpacks it with dpkg-dev's
    # tools), the host's Qt tools, Qt's Polish texts; the installer (makensis); the real program
    # under Wine on a private X server
    dpkg-dev xz-utils qt6-base-dev qt6-base-dev-tools qt6-translations-l10n nsis xvfb xauth
    # the window tests' font on Qt's offscreen platform
    fonts-dejavu-core
    # the locale sources from which the build generates the Polish locale that Wine runs in
    locales
)

usage() {
    echo "usage: $0 SET... (sets: build, test, win32)"
    echo "  scripts/run.sh needs build; scripts/test.sh installs all three itself"
}
if (($# == 0)); then
    usage
    exit 0
fi
wanted=()
for set in "$@"; do
    case $set in
    build) wanted+=("${build[@]}") ;;
    test) wanted+=("${test[@]}") ;;
    win32) wanted+=("${win32[@]}") ;;
    *)
        usage >&2
        exit 2
        ;;
    esac
done

missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
((${#missing[@]} > 0)) || exit 0

if ((EUID == 0)); then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Installing them needs root, and there is no sudo. As root, run:" >&2
    echo "apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
log=$(mktemp "${TMPDIR:-/tmp}/pipe-control-apt.XXXXXX.log")
echo "Installing ${#missing[@]} packages: ${missing[*]} (apt-get's log: $log)"
# sudo clears the environment, so the front end is set inside it.
apt() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" >>"$log" 2>&1; }
if ! { apt update && apt install -y --no-install-recommends "${missing[@]}"; }; then
    echo "apt-get failed; its log:" >&2
    cat "$log" >&2
    exit 1
fi
rm -f "$log"
