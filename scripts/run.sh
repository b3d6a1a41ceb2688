#!/usr/bin/env bash
# Installs what the build set lacks, builds the program and starts the window. The build leaves
# the tests out (their libraries belong to the test set) and so has a folder of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset default -B build/app -DPIPECTRL_BUILD_TESTS=OFF >/dev/null
cmake --build build/app --target pipe-control
exec build/app/src/app/pipe-control "$@"
