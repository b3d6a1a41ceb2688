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
failed=0
for i in "${!names[@]}"; do
    name=${names[i]}
    wanted "$name" || continue
    echo "=== $name: ${commands[i]}"
    start=$SECONDS
    # Each step in a shell of its own, so that what one step sets or exits leaves the rest alone.
    (eval "${commands[i]}")
    status=$?
    took=$((SECONDS - start))
    if ((status == 0)); then
        verdict=passed
    else
        verdict="FAILED (exit $status)"
        failed=1
    fi
    echo "=== $name: $verdict in ${took} s"
    results+=("$(printf '%-10s %-18s %3d min %02d s' "$name" "$verdict" $((took / 60)) $((took % 60)))")
done

echo
echo "=== results"
printf '%s\n' "${results[@]}"
printf 'total      %-18s %3d min %02d s\n' "$( ((failed)) && echo FAILED || echo passed)" \
    $((SECONDS / 60)) $((SECONDS % 60))
exit "$failed"
