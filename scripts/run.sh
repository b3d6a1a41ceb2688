#!/usr/bin/env bash
# Builds the program (installing missing build dependencies first) and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target pipe-control
exec build/default/src/app/pipe-control "$@"
