#!/usr/bin/env bash
# Writes the TIFF test pictures of tests/picture/tiff/ with libtiff itself (Debian
# libtiff-dev, and libjpeg for the old-style JPEG one); the pictures are committed, so the tests do not need to write them.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
cc -std=c11 -Wall -O1 -o "$work/make_tiff" tests/picture/fixtures/make_tiff.c $(pkg-config --cflags --libs libtiff-4 libjpeg) -lm
rm -rf tests/picture/tiff
mkdir -p tests/picture/tiff
"$work/make_tiff" tests/picture/tiff
ls -l tests/picture/tiff
