#!/bin/sh
# Cross-builds the platform layer, the controller and their tests for 64-bit Windows with
# mingw-w64, and runs the tests under Wine, in a fresh Wine prefix that goes when the run ends.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh win32

. scripts/wine-prefix.sh

cmake --workflow --preset win32
