#!/usr/bin/env bash
# Prints what every metafile at hand gives through the player: a hash of its pixels in
# the picture panel at pixel ratios 1 and 2, every figure of the play's and the count's
# cost, and its texts. Run it before and after a change to the player, on the same
# machine, and diff the two outputs: a change that is not meant to alter a picture
# leaves them identical.
#
#     scripts/metafile-golden.sh > before.txt     # ...change...
#     scripts/metafile-golden.sh > after.txt && diff before.txt after.txt
#
# The metafiles: the tests' own, the shared test pictures, the fuzzers' seeds where
# scripts/fuzz-smoke.sh has made them, and every costly file of the tests' table.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh dialogy_metafile_golden >&2
folders=(tests/metafile)
for extra in ../shared/testdata/metafile build-fuzz/run/seeds/metafile; do
    [[ -d $extra ]] && folders+=("$extra")
done
exec build/bench/dialogy_metafile_golden "$@" "${folders[@]}"
