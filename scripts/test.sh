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
ctest --test-dir build --output-on-failure -j2
