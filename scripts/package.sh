#!/usr/bin/env bash
# Builds the Debian package (preset package: an optimised build without tests or benchmarks)
# into build/package/pipe-control_VERSION_ARCH.deb and checks it with lintian, which fails the
# script on any error. With --test, also installs the package, starts it and purges it again
# (root only; skipped otherwise). Usage: scripts/package.sh [--test]
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
--test) test_install=1 ;;
"") test_install=0 ;;
*)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
esac

# Debian's hardening flags. CMake reads no CPPFLAGS, so the preprocessor's go to the compiler;
# CMake reads the flags only when it creates the cache, hence --fresh. The workflow configures,
# builds and packs.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
rm -f build/package/pipe-control_*.deb
CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" LDFLAGS=$(flags LDFLAGS) \
    cmake --workflow --preset package --fresh
deb=$(echo build/package/pipe-control_*.deb)

echo "=== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
echo "=== lintian"
lintian --display-info --fail-on error "$deb"

if ((test_install)); then
    echo "=== install, start and purge"
    status=0
    tests/packaging/installed_package.sh "$deb" || status=$?
    if ((status == 77)); then
        echo "(skipped)"
    elif ((status != 0)); then
        exit "$status"
    fi
fi
