#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz, into build/fuzz) and runs each for SECONDS seconds
# (default 60) on a scratch copy of its seed corpus, so that the seeds in the repository stay as
# they are. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
    for dir in fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in "${targets[@]}"; do
    echo "=== fuzzing $target for $seconds s"
    mkdir -p "$scratch/$target"
    cp -r "fuzz/corpus/$target/." "$scratch/$target/"
    # A crash or a broken invariant stops the run with a non-zero status and leaves the input
    # that caused it in build/fuzz/artifacts.
    mkdir -p build/fuzz/artifacts
    "build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="build/fuzz/artifacts/$target-" "$scratch/$target"
done
