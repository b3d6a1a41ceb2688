#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz, into build/fuzz) and runs their tests, each target
# fuzzing for SECONDS seconds (default 60) from its seeds, which stay as they are. An input that
# failed is left in build/fuzz/artifacts. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
only=()
if (($# > 0)); then
    names=$(printf '%s|' "$@")
    only=(-R "^fuzz\\.(${names%|})\$")
fi

cmake --preset fuzz -D PIPECTRL_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz "${only[@]}"
