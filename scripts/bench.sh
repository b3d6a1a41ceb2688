#!/usr/bin/env bash
# Builds the release preset, runs every benchmark, each path next to its limit in the same run
# with their rounds interleaved, and prints one table: path, ours (median), limit (median),
# ratio and goal.
#
#   scripts/bench.sh           the medians of 15 rounds (5 for the view, whose rounds are long)
#   scripts/bench.sh --quick   every benchmark once, briefly, to show that they still work; its
#                              figures mean nothing and no goal is judged
#   scripts/bench.sh --windows the data paths and the window's live output of the Windows build
#                              under Wine, the medians of 9 rounds, each next to its limit
#
# The first window is timed on a private X server (xvfb-run). The raw results stay in
# build/release/bench/results.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
windows=0
case ${1:-} in
--quick) quick=1 ;;
--windows) windows=1 ;;
"") ;;
*)
    echo "usage: $0 [--quick | --windows]" >&2
    exit 2
    ;;
esac

# The data paths of the Windows build under Wine, each next to its limit in the same run: an
# optimised cross-build of the controller and its benchmark, run in a fresh Wine prefix. The
# rounds are PIPECTRL_BENCH_ROUNDS (9), the file PIPECTRL_BENCH_MIB (20) MiB.
windows_paths() {
    scripts/install-deps.sh win32
    local build=build/win32-bench
    cmake --preset win32 -B "$build" -DCMAKE_BUILD_TYPE=Release -DPIPECTRL_BUILD_BENCHMARKS=ON \
        -DPIPECTRL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target pipe_bench

    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pipectrl-wine.XXXXXX")
    export WINEPREFIX WINEDEBUG=-all
    trap 'scripts/wine-prefix.sh remove "$WINEPREFIX"' EXIT
    scripts/wine-prefix.sh create "$WINEPREFIX"
    unset DISPLAY WAYLAND_DISPLAY

    local results=$build/bench/results.csv
    echo "running pipe_bench under Wine" >&2
    wine "$build/bench/pipe_bench.exe" "${PIPECTRL_BENCH_ROUNDS:-9}" "${PIPECTRL_BENCH_MIB:-20}" >"$results"

    # The window's live output: the whole program's build with Qt for Windows, optimised, on Qt's
    # offscreen platform, which paints as the Windows one does, without a screen to show it on.
    local window_build=build/windows-bench
    PIPECTRL_QT_WINDOWS=$(scripts/qt-mingw.sh | tail -1) cmake --preset windows -B "$window_build" \
        -DCMAKE_BUILD_TYPE=Release -DPIPECTRL_BUILD_BENCHMARKS=ON -DPIPECTRL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$window_build" --target live_bench
    echo "running live_bench under Wine" >&2
    WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/dejavu \
        wine "$window_build/bench/live_bench.exe" "${PIPECTRL_BENCH_ROUNDS:-9}" </dev/null >>"$results"

    awk -F, -v cores="$(nproc)" '
    BEGIN {
        split("send round_trip live", order, " ")
        label["send"] = "send (Windows, Wine)"; goal["send"] = 1.3
        label["round_trip"] = "round trip (Windows, Wine)"; goal["round_trip"] = 1.3
        label["live"] = "live output, a cmd loop of 20,000 lines (Windows, Wine)"; goal["live"] = 1.5
    }
    { value[$1, $2] = $3 + 0; rounds = $4 }
    function figure(x) { return x >= 100 ? sprintf("%.0f", x) : x >= 10 ? sprintf("%.1f", x) : sprintf("%.2f", x) }
    END {
        print "| path | ours | limit | ratio | goal |"
        print "|---|---|---|---|---|"
        for (i = 1; i in order; ++i) {
            p = order[i]
            ours = value[p, "ours"]; limit = value[p, "limit"]
            ratio = limit > 0 ? ours / limit : 0
            printf "| %s | %s ms | %s ms | %.2f | <= %.2f%s |\n", label[p], figure(ours), figure(limit), ratio, goal[p], ratio <= goal[p] ? " met" : " MISSED"
        }
        printf "\n%d cores; medians of %d interleaved rounds\n", cores, rounds
    }' "$results"
}

if ((windows)); then
    windows_paths
    exit
fi

scripts/install-deps.sh build test
cmake --preset release >/dev/null
cmake --build --preset release

bench=build/release/bench
results=$bench/results
rm -rf "$results"
mkdir -p "$results"

# run PROGRAM ROUNDS [WRAPPER...]: its ours and limit benchmarks, aggregated, as CSV; with
# paths=REGEX part=NAME, only the paths that REGEX matches, into PROGRAM-NAME.csv.
run() {
    local program=$1 rounds=$2
    shift 2
    local out=$results/$program${part:+-$part}
    local flags=(--benchmark_enable_random_interleaving=true
        --benchmark_filter="${paths:-.*}/(ours|limit)"
        --benchmark_out="$out.csv" --benchmark_out_format=csv)
    if ((quick)); then
        flags+=(--benchmark_repetitions=2 --benchmark_min_time=0.000001)
    else
        flags+=(--benchmark_repetitions="$rounds")
    fi
    echo "running $program" >&2
    "$@" "$bench/$program" "${flags[@]}" --benchmark_report_aggregates_only=true \
        >"$out.log" 2>&1 || {
        cat "$out.log" >&2
        return 1
    }
}

xvfb=(xvfb-run -a -s "-screen 0 1024x768x24")
run pipe_bench 15
run start_bench 15
# A CSV file has one set of counters for all its rows, so the paths that count their peak memory
# go to a file of their own; in one run their rows, in random order, may follow rows without.
QT_QPA_PLATFORM=offscreen paths='yes_stop' part=memory run capture_bench 5
QT_QPA_PLATFORM=offscreen paths='(long_line|view_100k|view_1M)' run capture_bench 5
QT_QPA_PLATFORM=offscreen paths='(flood|flood_from_memory|flood_long_lines|flood_one_line|jump|jump_hex)' part=flood run capture_bench 5
QT_QPA_PLATFORM=offscreen paths='(colour_long_line|colour_rows)' part=colour run capture_bench 5
QT_QPA_PLATFORM=xcb paths='first_window' run window_bench 15 "${xvfb[@]}"
QT_QPA_PLATFORM=xcb paths='flood_pause' part=pause run window_bench 15 "${xvfb[@]}"
paths='seq_rows' part=memory run transcript_bench 15
paths='(append_yes|append_long_lines|append_one_line|find_absent|find_absent_nocase)' run transcript_bench 15

# One row per path: the medians of ours and of its limit. A benchmark that failed leaves its
# error in the CSV; the table says so and the script fails. A missed goal does not fail it.
cat "$results"/*.csv | awk -F, -v quick="$quick" -v cores="$(nproc)" '
BEGIN {
    split("send round_trip read start start_1GiB view_100k view_1M long_line flood flood_from_memory flood_long_lines flood_one_line jump jump_hex colour_long_line colour_rows yes_stop yes_stop_memory flood_pause first_window first_window_memory append_yes append_long_lines append_one_line seq_rows_memory find_absent find_absent_nocase", order, " ")
    label["send"] = "send"; goal["send"] = 1.05
    label["round_trip"] = "round trip"; goal["round_trip"] = 1.3
    label["read"] = "read"; goal["read"] = 1.5
    label["start"] = "start"; goal["start"] = 1.05
    label["start_1GiB"] = "start, 1 GiB held"; goal["start_1GiB"] = 1.05
    label["view_100k"] = "view, 100k lines"; goal["view_100k"] = 1.5
    label["view_1M"] = "view, 1M lines"; goal["view_1M"] = 1.5
    label["long_line"] = "view, 4 KiB onto a 1 MiB line"; goal["long_line"] = 2
    label["flood"] = "view, live flood of yes"; goal["flood"] = 4
    label["flood_from_memory"] = "view, live flood of yes from memory, against memcpy"
    label["flood_long_lines"] = "view, live flood of 1,000-character lines"; goal["flood_long_lines"] = 1.5
    label["flood_one_line"] = "view, live flood of one line without LF"; goal["flood_one_line"] = 1.5
    label["jump"] = "view, paint after a jump in 10,000,000 rows"; goal["jump"] = 1
    label["jump_hex"] = "view, the same in the hex view"; goal["jump_hex"] = 1
    label["colour_long_line"] = "view, colours after a line of 100 MiB, against memchr"
    label["colour_rows"] = "view, colours after 1,000,000 rows, against memchr"
    label["yes_stop"] = "view, stop of yes (64 MiB)"; goal["yes_stop"] = 2
    label["yes_stop_memory"] = "view, stop of yes, peak memory"; goal["yes_stop_memory"] = 1.5
    label["flood_pause"] = "longest pause of the event loop during a flood"; goal["flood_pause"] = 1
    label["first_window"] = "first window"; goal["first_window"] = 1.1
    label["first_window_memory"] = "first window, peak memory"; goal["first_window_memory"] = 1.1
    label["append_yes"] = "transcript, yes appended"; goal["append_yes"] = 8
    label["append_long_lines"] = "transcript, 1,000-character lines appended"; goal["append_long_lines"] = 2
    label["append_one_line"] = "transcript, one line without LF appended"; goal["append_one_line"] = 2
    label["seq_rows_memory"] = "transcript, 2,000,000 rows of seq, memory"; goal["seq_rows_memory"] = 1.2
    label["find_absent"] = "transcript, find of an absent word in 256 MiB"; goal["find_absent"] = 2
    label["find_absent_nocase"] = "transcript, the same without case"; goal["find_absent_nocase"] = 2
}
/^name,/ { delete column; for (i = 1; i <= NF; ++i) column[$i] = i; next }
/^"/ {
    name = $1; gsub(/"/, "", name)
    error = $column["error_occurred"] == "true"
    if (!error && name !~ /_median$/) next
    # A path without further arguments ends in its role: "flood/limit_median".
    sub(/_median$/, "", name)
    n = split(name, part, "/")
    path = part[1]; role = part[2]
    if (error) { failed[path] = 1; next }
    value[path, role] = $column["real_time"] + 0
    unit[path, role] = $column["time_unit"]
    if (("\"peak_kib\"") in column) {
        kib = $column["\"peak_kib\""]
        if (kib != "") { value[path "_memory", role] = kib / 1024; unit[path "_memory", role] = "MiB" }
    }
}
function figure(x) { return x >= 100 ? sprintf("%.0f", x) : x >= 10 ? sprintf("%.1f", x) : sprintf("%.2f", x) }
END {
    print "| path | ours | limit | ratio | goal |"
    print "|---|---|---|---|---|"
    broken = 0
    for (i = 1; i in order; ++i) {
        p = order[i]
        if (p in failed || !((p, "ours") in value) || !((p, "limit") in value)) {
            printf "| %s | failed | failed | - | <= %.2f |\n", label[p], goal[p]
            broken = 1
            continue
        }
        ours = value[p, "ours"]; limit = value[p, "limit"]
        ratio = limit > 0 ? ours / limit : 0
        if (!(p in goal)) {
            printf "| %s | %s %s | %s %s | %.2f | - |\n", label[p], figure(ours), unit[p, "ours"], figure(limit), unit[p, "limit"], ratio
            continue
        }
        verdict = quick ? "" : (ratio <= goal[p] ? " met" : " MISSED")
        printf "| %s | %s %s | %s %s | %.2f | <= %.2f%s |\n", label[p], figure(ours), unit[p, "ours"], figure(limit), unit[p, "limit"], ratio, goal[p], verdict
    }
    printf "\n%d cores; %s\n", cores, quick ? "quick run: figures not judged" : "medians of interleaved rounds"
    exit broken
}'
