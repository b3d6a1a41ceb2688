#!/usr/bin/env bash
# Installs what the build and test sets lack, checks the sources' format, then builds and runs
# every test: the whole suite in the normal build and in the sanitizer build, the Windows suite
# cross-built with mingw-w64 and run under Wine, the Debian package
# (built, checked by lintian, installed and started when run as root), each benchmark once, then
# the fuzz targets for a short while (PIPECTRL_FUZZ_SECONDS, 60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test
jobs=$(nproc)
echo "=== format"
find src tests fuzz bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror
for preset in default sanitize; do
    echo "=== preset: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
echo "=== preset: win32 (under Wine)"
scripts/test-win32.sh
echo "=== package"
scripts/package.sh --test
echo "=== benchmarks: each once, briefly, so that they keep working; no figure is judged"
scripts/bench.sh --quick
echo "=== fuzz"
scripts/fuzz.sh "${PIPECTRL_FUZZ_SECONDS:-60}"
