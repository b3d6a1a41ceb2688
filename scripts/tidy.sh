#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the sources in src/ that the default
# preset builds (its compile_commands.json), then judges the findings: one that the allowance
# in .clang-tidy names passes, any other fails the script; an allowance line that matches no
# finding is named, to be removed. Usage: scripts/tidy.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-8}

# Qt's generated headers must exist before their users can be read.
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null

findings=$(mktemp)
trap 'rm -f "$findings"' EXIT
grep -oE "\"file\": \"$PWD/src/[^\"]+\\.cpp\"" build/default/compile_commands.json | cut -d'"' -f4 |
    sort -u | xargs -P "$jobs" -n 4 clang-tidy --quiet -p build/default 2>/dev/null |
    grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): ' | sed "s|^$PWD/||" | sort -u >"$findings" ||
    true

# A finding: FILE:LINE:COL: error: MESSAGE [CHECK,-warnings-as-errors]
allowed() {
    local file=$1 check=$2 name=$3
    grep -F "$file:" "$findings" | grep -F "[$check" |
        if [[ $name == - ]]; then cat; else grep -F "'$name'"; fi
}
status=0
passed=$(mktemp)
trap 'rm -f "$findings" "$passed"' EXIT
while read -r _ file check name; do
    matches=$(allowed "$file" "$check" "$name" || true)
    if [[ -z $matches ]]; then
        echo "note: nothing left to allow, the line can go from .clang-tidy: $file $check $name"
    fi
    printf '%s\n' "$matches" >>"$passed"
done < <(grep -E '^#   allow: ' .clang-tidy | sed 's/^#   allow: /allow: /')

unallowed=$(grep -vxF -f "$passed" "$findings" || true)
if [[ -n $unallowed ]]; then
    echo "clang-tidy findings:"
    echo "$unallowed"
    status=1
fi
echo "clang-tidy: $(wc -l <"$findings") findings, $(sort -u "$passed" | grep -c . || true) of them allowed"
exit "$status"
