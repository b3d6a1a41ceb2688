#!/usr/bin/env bash
# The real program's command line (the program's path in $1): --help and --version print and
# end with 0, and a program named after the options starts at once with exactly the arguments
# given, each whole, however it is quoted. Without a display: on the offscreen platform.
set -uo pipefail
program=$1
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for option in --help --version; do
    out=$("$program" "$option" 2>/dev/null)
    status=$?
    [[ $status == 0 ]] || fail "$option ended with $status"
    [[ $out == *pipe-control* ]] || fail "$option printed: $out"
done
out=$("$program" --help 2>/dev/null)
[[ $out == *"[PROGRAM [PARAMETER...]]"* ]] || fail "--help names no PROGRAM: $out"

# The child writes its arguments, one a line, and ends; options after PROGRAM are its own.
got=$work/arguments
"$program" /bin/sh -c 'printf "<%s>\n" "$@" >"$0.part" && mv "$0.part" "$0"' "$got" \
    'two words' "it's" '' 'back\slash' '"quoted"' -x --version &
pid=$!
for _ in $(seq 100); do
    [[ -e $got ]] && break
    sleep 0.1
done
expected=$(printf '<%s>\n' 'two words' "it's" '' 'back\slash' '"quoted"' -x --version)
if [[ ! -e $got ]]; then
    fail "the child never started"
elif [[ $(cat "$got") != "$expected" ]]; then
    fail "the child got:"$'\n'"$(cat "$got")"$'\n'"instead of:"$'\n'"$expected"
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
[[ $status == 0 ]] || fail "exit status $status after SIGTERM"

# A program named without a folder is found on the search path, as on any command line; run
# from an empty folder, so that only the search path can hold it.
named=$work/named
(cd "$work" && PATH=/usr/bin:/bin exec "$program" sh -c 'echo started >"$0.part" && mv "$0.part" "$0"' "$named") &
pid=$!
for _ in $(seq 100); do
    [[ -e $named ]] && break
    sleep 0.1
done
[[ -e $named ]] || fail "a program named without a folder did not start from the search path"
kill -TERM "$pid" 2>/dev/null
wait "$pid"

[[ $failures == 0 ]] || exit 1
echo "PASS: --help, --version and a child started from the command line"
