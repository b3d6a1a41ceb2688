#!/bin/sh
# Cross-builds the platform layer, the controller and their tests for 64-bit Windows with
# mingw-w64, and runs the tests under Wine, in a fresh Wine prefix of the build tree that the
# test run makes and removes (the CTest fixture wine_prefix).
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh win32

cmake --workflow --preset win32
