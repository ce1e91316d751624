#!/usr/bin/env bash
# Writes the EMF+ test pictures of tests/metafile/emfplus/ with libUEMF's record
# constructors (installed here when missing); the pictures are committed, so the tests
# do not need the library.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -f /usr/include/upmf.h ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libuemf-dev >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -std=c11 -Wall -O1 -o "$work/make_emfplus" tests/metafile/fixtures/make_emfplus.c -luemf -lm
mkdir -p tests/metafile/emfplus
"$work/make_emfplus" tests/metafile/emfplus
ls -l tests/metafile/emfplus
