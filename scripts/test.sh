#!/usr/bin/env bash
# Builds everything and runs every test; ctest prints the summary. First the tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, 40 s of each fuzzer and the
# Debian package with its checks, so that the normal run's summary comes last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/sanitize.sh
scripts/fuzz-smoke.sh
scripts/package.sh
scripts/build.sh
# An end-to-end test that times out waiting for a window on a machine loaded by other
# work gets one more try; a fault that fails twice still fails the run.
ctest --test-dir build --output-on-failure -j2 --repeat until-pass:2
