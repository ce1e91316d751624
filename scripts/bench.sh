#!/usr/bin/env bash
# Builds the program and the benchmarks in Release (into build-bench/, or the folder
# given) and runs every benchmark; the summary at the end holds the numbers of
# docs/PERFORMANCE.md. Takes about five minutes; the machine should be otherwise idle.
# The launch-to-text benchmark times KWrite beside our program where it is installed;
# with DIALOGY_BENCH_KWRITE=1 this script installs it (apt-get, a few hundred MB).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=$(realpath -m "${1:-build-bench}")
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIALOGY_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target dialogy dialogy_bench_textfile dialogy_bench_textbuffer dialogy_bench_memo \
    dialogy_bench_picture dialogy_bench_startup dialogy_bench_bare_window \
    dialogy_bench_bare_text_window dialogy_bench_panel dialogy_bench_accessible dialogy_bench_launch \
    dialogy_bench_metafile_panel dialogy_bench_metafile_work dialogy_bench_idle dialogy_bench_helper_open

log=$(mktemp)
trap 'rm -f "$log"' EXIT
export QT_QPA_PLATFORM=offscreen
run() {
    echo
    echo "== $*"
    "$@" 2>/dev/null | tee -a "$log"
}
run "$dir/bench/dialogy_bench_textfile" --benchmark_repetitions=3 --benchmark_color=false
run "$dir/bench/dialogy_bench_textbuffer" --benchmark_repetitions=5 --benchmark_color=false
run "$dir/bench/dialogy_bench_memo" --size-mb=50 --runs=5 --encoding=utf8
run "$dir/bench/dialogy_bench_memo" --size-mb=50 --runs=3 --encoding=cp1250
run "$dir/bench/dialogy_bench_panel" --runs=5 --keys=100
run "$dir/bench/dialogy_bench_accessible" --benchmark_repetitions=5 --benchmark_color=false
run "$dir/bench/dialogy_bench_picture" --benchmark_repetitions=5 --benchmark_color=false
run "$dir/bench/dialogy_bench_metafile_panel" --runs=5
run "$dir/bench/dialogy_bench_helper_open" --runs=31
run "$dir/bench/dialogy_bench_metafile_work" --benchmark_repetitions=3 --benchmark_color=false
unset QT_QPA_PLATFORM
run xvfb-run -a -s "-screen 0 1024x768x24" "$dir/bench/dialogy_bench_startup" --runs=20 \
    --idle-seconds=30 "$dir/bench/dialogy_bench_bare_window" \
    "$dir/bench/dialogy_bench_bare_text_window" "$dir/dialogy"
run xvfb-run -a -s "-screen 0 1024x768x24" "$dir/bench/dialogy_bench_idle" --seconds=10 "$dir/dialogy"
if [[ "${DIALOGY_BENCH_KWRITE:-}" == 1 ]] && ! command -v kwrite >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends kwrite >/dev/null
fi
others=()
command -v kwrite >/dev/null && others+=(kwrite)
run xvfb-run -a -s "-screen 0 1024x768x24" "$dir/bench/dialogy_bench_launch" --runs=5 \
    "$dir/dialogy" "${others[@]}"
run bench/screen-reader-query.sh "$dir/dialogy" 50 10

echo
echo "== Summary"
grep -E '(_median |^ratio|^file:|^idle CPU|^play |^open to drawn|^tick:|^budget:|^  /|^  kwrite|^bare |^gui::Memo|^open |^typing|^  key|^  peak|^  Ctrl|^launch|^as opened|^after one|^  median)' "$log"
