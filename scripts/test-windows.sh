#!/bin/sh
# The whole program for Windows, tested under Wine: builds Qt for Windows when the cache lacks it
# (scripts/qt-mingw.sh, about 20 minutes on 2 cores the first time), cross-builds the program,
# its window and controller tests and its installer (preset windows), and runs the window tests
# offscreen in a fresh Wine prefix that the test run makes and removes (the CTest fixture
# wine_prefix), then the real program and its installer on private X servers. The controller's
# own Windows tests run in test-win32.sh.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh win32
PIPECTRL_QT_WINDOWS=$(scripts/qt-mingw.sh | tail -1)
export PIPECTRL_QT_WINDOWS

cmake --workflow --preset windows
