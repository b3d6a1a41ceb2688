#!/usr/bin/env bash
# Installs what the tests need, then runs every step below, each to its end whatever the others
# did, and closes with a table of each step's result and time. Exits non-zero when any failed.
#
#   scripts/test.sh            every step
#   scripts/test.sh STEP...    the named steps only, in the order of the list (format, clang...)
#
# PIPECTRL_FUZZ_SECONDS (60 by default) is how long each fuzz target runs. PIPECTRL_JOBS (the
# number of cores, at most 8, by default) is how many compilers and tests run at once: a build
# takes it in place of its preset's jobs, and CTest as the number of tests at a time.
set -uo pipefail
cd "$(dirname "$0")/.."
cores=$(nproc)
CMAKE_BUILD_PARALLEL_LEVEL=${PIPECTRL_JOBS:-$((cores < 8 ? cores : 8))}
CTEST_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL
export CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL

check_format() {
    find src tests fuzz bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
        xargs -0 clang-format --dry-run --Werror
}

# The lines of a step's log that name what failed: CTest's list, GoogleTest's and Qt Test's
# failures with the line after each, compiler errors; the log's last lines when none match.
why_failed() {
    local found
    found=$(grep -E -A1 '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess|Not Run|Exception|Child)|\[  FAILED  \]|^FAIL!|error:|Error [0-9]+' "$1" | head -60)
    if [[ -n $found ]]; then
        printf '%s\n' "$found"
    else
        tail -20 "$1"
    fi
}

# The steps, in order: a name and its command. A step of one's own is one more line here.
names=()
commands=()
step() {
    local command
    names+=("$1")
    shift
    printf -v command '%q ' "$@"
    commands+=("${command% }")
}
step install scripts/install-deps.sh build test
step format check_format
# A workflow preset configures, builds and tests; a build that fails runs no tests.
step default cmake --workflow --preset default
step tidy scripts/tidy.sh
step sanitize cmake --workflow --preset sanitize
step clang cmake --workflow --preset clang
step soak cmake --workflow --preset soak
step win32 scripts/test-win32.sh
step windows scripts/test-windows.sh
step package scripts/package.sh --test
step bench scripts/bench.sh --quick
step fuzz scripts/fuzz.sh "${PIPECTRL_FUZZ_SECONDS:-60}"

chosen=("$@")
for name in "${chosen[@]}"; do
    if [[ " ${names[*]} " != *" $name "* ]]; then
        echo "usage: $0 [STEP...] (steps: ${names[*]})" >&2
        exit 2
    fi
done
wanted() { ((${#chosen[@]} == 0)) || [[ " ${chosen[*]} " == *" $1 "* ]]; }

results=()
failures=()
failed=0
# Each step's output is also kept, so that the end of the run can repeat why a step failed: a
# long run's log is often read from its tail only.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
for i in "${!names[@]}"; do
    name=${names[i]}
    wanted "$name" || continue
    echo "=== $name: ${commands[i]}"
    start=$SECONDS
    # Each step in a shell of its own, so that what one step sets or exits leaves the rest alone.
    (eval "${commands[i]}") 2>&1 | tee "$logs/$name"
    status=${PIPESTATUS[0]}
    took=$((SECONDS - start))
    if ((status == 0)); then
        verdict=passed
    else
        verdict="FAILED (exit $status)"
        failed=1
    fi
    echo "=== $name: $verdict in ${took} s"
    ((status == 0)) || failures+=("$name")
    results+=("$(printf '%-10s %-18s %3d min %02d s' "$name" "$verdict" $((took / 60)) $((took % 60)))")
done

echo
echo "=== results"
printf '%s\n' "${results[@]}"
printf 'total      %-18s %3d min %02d s\n' "$( ((failed)) && echo FAILED || echo passed)" \
    $((SECONDS / 60)) $((SECONDS % 60))
for name in "${failures[@]}"; do
    echo
    echo "=== $name: what failed"
    why_failed "$logs/$name"
done
exit "$failed"
