#!/usr/bin/env bash
# Installs, through apt-get, the Debian packages of the named sets that are missing, and nothing
# when none is; safe to run any number of times. Usage: scripts/install-deps.sh SET...
#   build  what building and running the program need
#   test   what the tests need on top of that (name both: install-deps.sh build test)
# As root apt-get runs directly, otherwise through sudo; with neither, the script prints the line
# to run as root and fails.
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
    # clang and its runtimes build the fuzzers; llvm's symbolizer names the frames in their reports
    clang libclang-rt-14-dev llvm clang-format
    xvfb xauth x11-utils imagemagick weston
    fonts-liberation2 fonts-urw-base35
    # the packaging tests: validators, the man page check, building and checking the .deb
    desktop-file-utils appstream man-db lintian dpkg-dev file
    # the Windows layer, cross-built and run under Wine
    g++-mingw-w64-x86-64 wine wine64
)

usage() {
    echo "usage: $0 SET... (sets: build, test)" >&2
    exit 2
}
(($# > 0)) || usage
wanted=()
for set in "$@"; do
    case $set in
    build) wanted+=("${build[@]}") ;;
    test) wanted+=("${test[@]}") ;;
    *) usage ;;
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
echo "Installing: ${missing[*]}"
# sudo clears the environment, so the front end is set inside it.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
