#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (mingw-w64, posix threads) from Debian's own qt6-base source of the
# installed Qt version, with that Qt's tools as the host tools, and installs it into a cache folder.
# Prints the folder, the prefix for a Windows build, on its last line; what it does, and how far
# the build has come, goes to the standard error as it happens.
#
#   scripts/qt-mingw.sh [-j JOBS]     build when the cache lacks it (about 20 min on 2 cores)
#   scripts/qt-mingw.sh --prefix      print the cached folder, or fail when there is none yet
#
# The folder is named after the Qt version and a hash of everything that decides the build (the
# Debian version, the compiler's version, the options below), under $PIPECTRL_CACHE, by default
# ~/.cache/pipe-control. It is installed under a temporary name and renamed once complete, so an
# interrupted build is never taken for a finished one; a second run finds it and takes seconds.
#
# Qt is built static: the program then is one self-contained pipe-control.exe with the Windows
# platform plugin and the style inside it, which a user can copy anywhere and run, and no DLL of
# another program's Qt on the PATH can be loaded in place of ours.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${PIPECTRL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pipe-control}
compiler=x86_64-w64-mingw32-g++-posix

mode=build
jobs=$(nproc)
while (($# > 0)); do
    case $1 in
    --prefix) mode=prefix ;;
    -j) jobs=${2:?-j needs a number}; shift ;;
    -j*) jobs=${1#-j} ;;
    *) echo "usage: $0 [--prefix] [-j JOBS]" >&2; exit 2 ;;
    esac
    shift
done

fail() {
    echo "qt-mingw: $*" >&2
    exit 1
}
# What the script does now, with the minutes and seconds since it started.
say() {
    printf 'qt-mingw: [%d:%02d] %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*" >&2
}
# Ninja's lines into the log $1, and on the standard error a line for each further 5 % of its
# steps: the build is otherwise silent for many minutes.
show_progress() {
    local line step steps shown=-1
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$1"
        [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
        step=${BASH_REMATCH[1]} steps=${BASH_REMATCH[2]}
        if ((step * 20 / steps > shown)); then
            shown=$((step * 20 / steps))
            say "built $((step * 100 / steps)) % ($step of $steps steps)"
        fi
    done
}
installed_version() {
    dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null | sed -n 's/^install ok installed //p'
}
need_package() { # PACKAGE WHAT
    [[ -n $(installed_version "$1") ]] ||
        fail "$2 is missing: install the Debian package $1 (scripts/install-deps.sh win32)"
}

need_package qt6-base-dev "the host's Qt 6"
need_package qt6-base-dev-tools "the host's Qt 6 tools"
qt_deb_version=$(installed_version qt6-base-dev)
qt_version=${qt_deb_version#*:}
qt_version=${qt_version%%[+-]*}

# The compilers of mingw-w64's posix thread model, as the project's own Windows build uses.
options=(
    -DCMAKE_SYSTEM_NAME=Windows
    -DCMAKE_SYSTEM_PROCESSOR=x86_64
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix
    -DCMAKE_CXX_COMPILER=$compiler
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres
    -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
    # Only what a Widgets program and Qt Test need; the rest stays out of the build and binary.
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=OFF
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_pkg_config=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_network=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_opengl=OFF
    -DINPUT_opengl=no
    -DFEATURE_vulkan=OFF
    # Debian's source tarball leaves out the Wintab headers that tablet input needs.
    -DFEATURE_tabletevent=OFF
    # Without Direct2D, DirectWrite 3 must go too, or the Windows platform plugin fails to link.
    -DFEATURE_direct2d=OFF
    -DFEATURE_directwrite3=OFF
    -DFEATURE_jpeg=OFF
    -DFEATURE_gif=OFF
)
compiler_version=$(installed_version g++-mingw-w64-x86-64-posix)
key=$(printf '%s\n' "$qt_deb_version" "$compiler_version" "${options[@]}" | sha256sum | cut -c1-12)
prefix=$cache/qt-$qt_version-mingw64-static-$key

if [[ -f $prefix/lib/cmake/Qt6/Qt6Config.cmake ]]; then
    echo "$prefix"
    exit 0
fi
[[ $mode == build ]] || fail "no Qt for Windows in $cache yet: run scripts/qt-mingw.sh"
say "no Qt $qt_version for Windows in $cache yet: building it into $prefix (about 2,250 s of CPU)"

command -v "$compiler" >/dev/null ||
    fail "the mingw-w64 compiler $compiler is missing: install the Debian package g++-mingw-w64-x86-64-posix"
for tool in cmake:cmake ninja:ninja-build perl:perl dpkg-source:dpkg-dev; do
    command -v "${tool%%:*}" >/dev/null ||
        fail "${tool%%:*} is missing: install the Debian package ${tool#*:}"
done

as_root() {
    if ((EUID == 0)); then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        fail "the Qt source needs a deb-src entry in apt's sources, which needs root: as root, add one and run apt-get update"
    fi
}

# The source of the installed version comes from the system's own Debian archive. Without a
# deb-src entry, one is added that mirrors the system's deb entries.
has_source() { apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base$'; }
if ! has_source; then
    sources=/etc/apt/sources.list.d/debian.sources
    [[ -f $sources ]] || fail "no deb-src entry for the Qt source and no $sources to derive one from: add a deb-src line for your Debian archive and run apt-get update"
    say "adding a deb-src entry for the Debian archive"
    sed 's/^Types:.*/Types: deb-src/' "$sources" | as_root tee /etc/apt/sources.list.d/pipe-control-src.sources >/dev/null
    as_root apt-get update -qq
    has_source || fail "apt offers no source package qt6-base: check the deb-src entries in /etc/apt/sources.list.d"
fi

work=$cache/qt-$qt_version-mingw64-static-$key.build
rm -rf "$work" "$prefix.partial"
mkdir -p "$work"
cd "$work"
say "fetching and unpacking the source of qt6-base $qt_deb_version into $work"
# The exact installed version when the archive still has it, otherwise its newest source with the
# same upstream version: the host's tools must match the Qt they build for.
if ! apt-get source -qq "qt6-base=$qt_deb_version" >/dev/null 2>source.log; then
    apt-get source -qq qt6-base >/dev/null 2>source.log ||
        fail "apt-get source qt6-base failed: $(tail -3 source.log)"
fi
src=$(find . -mindepth 1 -maxdepth 1 -type d -name "*$qt_version*" | head -1)
[[ -n $src ]] || fail "the source of qt6-base $qt_version did not unpack here ($(ls))"

say "configuring Qt $qt_version for Windows (the log: $work/configure.log)"
cmake -S "$src" -B build -G Ninja \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH)"/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix.partial" \
    "${options[@]}" >configure.log 2>&1 ||
    fail "configuring Qt failed; the end of $work/configure.log:
$(tail -30 configure.log)"
say "building with $jobs jobs (the log: $work/build.log)"
cmake --build build -j "$jobs" 2>&1 | show_progress build.log ||
    fail "building Qt failed; the end of $work/build.log:
$(tail -30 build.log)"
say "installing into $prefix.partial"
cmake --install build >install.log 2>&1 ||
    fail "installing Qt failed; the end of $work/install.log:
$(tail -30 install.log)"
# Qt's CMake packages find their files relative to themselves, so the renamed folder works.
mv "$prefix.partial" "$prefix"
cd "$cache"
rm -rf "$work"
say "done: Qt for Windows is in $prefix"
echo "$prefix"
