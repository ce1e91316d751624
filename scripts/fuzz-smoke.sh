#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs each one for FUZZ_SECONDS (40) from fresh seed corpora,
# FUZZ_JOBS (2) at a time. Fails on any crash, leak, timeout or out-of-memory, and keeps
# the input that caused it under build-fuzz/run/artifacts/.
#
#     FUZZ_SECONDS=600 scripts/fuzz-smoke.sh bmp metafile    # chosen targets, longer
#
# A unit that runs longer than FUZZ_TIMEOUT seconds (10) fails the run as a crash does:
# slow inputs are found as crashes are. The limit holds with room: metafiles are drawn
# with a work budget of 2e8 units (fuzz/PictureHarness.cpp), about 0.2 s in Release and
# not much more in this build (Qt is not instrumented), so a unit near the limit is work
# the budget does not count; every other target's units take milliseconds
# (docs/PERFORMANCE.md, "The metafile work budget").
#
# In CI (scripts/test.sh) the seven targets take four rounds, under three minutes in all.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-40}
jobs=${FUZZ_JOBS:-2}
timeout=${FUZZ_TIMEOUT:-10}
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(textfile textbuffer bmp ico metafile tiff helper)
fi
build=build-fuzz

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [[ ! -f $build/build.ninja ]]; then
    cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
fi
cmake --build "$build"

work=$build/run
rm -rf "$work"
mkdir -p "$work/artifacts"
if ! QT_QPA_PLATFORM=offscreen "$build/make_seeds" "$work/seeds" 2>"$work/make_seeds.log"; then
    cat "$work/make_seeds.log"
    exit 1
fi

run() {
    local target=$1
    mkdir -p "$work/corpus/$target"
    "$build/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout="$timeout" -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/$target-" \
        "$work/corpus/$target" "$work/seeds/$target" >"$work/$target.log" 2>&1
}

# One line per target: executions, edges and features covered, corpus size.
summary() {
    local target=$1 status=$2 log=$work/$1.log
    local runs cov ft corp
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    read -r cov ft corp < <(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1 |
        awk '{print $2, $4, $6}') || true
    printf 'fuzz %-9s %s  %10s runs  cov %5s  ft %6s  corpus %5s\n' \
        "$target" "$status" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
}

echo "Fuzzing ${targets[*]} for ${seconds} s each, $jobs at a time, ${timeout} s a unit at most"
failed=()
for ((i = 0; i < ${#targets[@]}; i += jobs)); do
    batch=("${targets[@]:i:jobs}")
    pids=()
    for target in "${batch[@]}"; do
        run "$target" &
        pids+=($!)
    done
    for j in "${!batch[@]}"; do
        if wait "${pids[j]}"; then
            summary "${batch[j]}" ok
        else
            summary "${batch[j]}" FAILED
            failed+=("${batch[j]}")
        fi
    done
done

for target in "${failed[@]}"; do
    echo "---- fuzz_$target failed; the end of its log:"
    grep -v -E '^#[0-9]+ +(NEW|REDUCE|pulse)' "$work/$target.log" | tail -60
done
if ((${#failed[@]} > 0)); then
    echo "Inputs that failed: $(ls "$work/artifacts")"
    exit 1
fi
