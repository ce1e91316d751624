#!/usr/bin/env bash
# How long the program is busy with a costly metafile: each file that the work bench
# writes (dialogy_bench_metafile_work --write-files) is opened on the command line of the
# real program under Xvfb, and the program's user + system time (/proc/<pid>/stat) is
# read every 0.1 s until it has risen by less than 0.02 s in one second: idle again.
# The same for the program started without a file is taken away. Three runs each; the
# device pixel ratio is QT_SCALE_FACTOR (1, or 2 with RATIO=2). A file past the work
# budget ends in the error window, which waits idle: its time is the play that ran out.
#
#     bench/metafile-busy.sh build-bench     # a Release build folder
set -euo pipefail
build=$(realpath "${1:-build-bench}")
ratio=${RATIO:-1}
runs=${RUNS:-3}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bench/dialogy_bench_metafile_work" --write-files "$folder"

cpu() { # user + system seconds of a process
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat"
}

busy() { # CPU seconds until idle for the program opening $1 (or nothing)
    QT_SCALE_FACTOR=$ratio "$build/dialogy" "$@" >/dev/null 2>&1 &
    local pid=$! last=0 now quiet=0 ticks=0
    while ((quiet < 10 && ticks < 9000)); do
        sleep 0.1
        now=$(cpu "$pid")
        if awk -v a="$now" -v b="$last" 'BEGIN { exit !(a - b < 0.002) }'; then
            quiet=$((quiet + 1))
        else
            quiet=0
        fi
        last=$now
        ticks=$((ticks + 1))
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$last"
}

display=:$((100 + $$ % 100))
export DISPLAY=$display
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb; rm -rf "$folder"' EXIT
sleep 1
base=0
for ((i = 0; i < runs; i++)); do
    base=$(awk -v a="$base" -v b="$(busy)" 'BEGIN { print a + b }')
done
base=$(awk -v a="$base" -v n="$runs" 'BEGIN { print a / n }')
printf 'ratio %s, start without a file: %.2f s CPU\n' "$ratio" "$base"
for file in "$folder"/*.emf; do
    times=()
    for ((i = 0; i < runs; i++)); do
        times+=("$(awk -v a="$(busy "$file")" -v b="$base" 'BEGIN { printf "%.2f", a - b }')")
    done
    printf '%-28s %8d bytes  busy %s s CPU\n' "$(basename "$file")" "$(stat -c %s "$file")" "${times[*]}"
done
