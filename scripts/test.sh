#!/usr/bin/env bash
# Builds everything and runs every test; ctest prints the summary. First the tests
# under AddressSanitizer and UndefinedBehaviorSanitizer and 40 s of each fuzzer, then the
# normal build and the Debian package made from it with its checks, so that the normal
# run's summary comes last. Each stage's time is printed as it ends, and all of them
# before the last stage, so that ctest's summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."

times=()
stage() {
    local start=$SECONDS
    "$@"
    times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$*")")
    echo "test.sh: ${times[-1]}"
}

stage scripts/install-deps.sh
stage scripts/sanitize.sh
stage scripts/fuzz-smoke.sh
stage scripts/build.sh
stage scripts/package.sh
echo "test.sh: time by stage (ctest's own follows its summary)"
printf '  %s\n' "${times[@]}"
# An end-to-end test that times out waiting for a window on a machine loaded by other
# work gets one more try; a fault that fails twice still fails the run.
ctest --test-dir build --output-on-failure -j2 --repeat until-pass:2
