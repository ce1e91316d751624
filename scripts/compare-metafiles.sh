#!/usr/bin/env bash
# Draws every metafile of the shared wild set and of our EMF+ pictures with our player
# and with LibreOffice (installed here when missing), at the same pixel size, and prints
# a table of how far apart they are: the mean absolute difference of the channels
# (0-255), the share of ink that agrees and the share with ink of the other within a
# pixel (see bench/MetafileToPng.cpp). The drawings
# stay in the output folder for a look side by side. Outside the tests: LibreOffice is
# big and slow; a run takes a few minutes.
#   scripts/compare-metafiles.sh [out-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/compare-metafiles}")
# LibreOffice's Python bridge is Debian's, for Debian's Python.
python=/usr/bin/python3
if ! command -v soffice >/dev/null || ! "$python" -c 'import uno' 2>/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libreoffice-draw python3-uno >/dev/null
fi
scripts/build.sh dialogy_metafile_png >/dev/null
tool=build/bench/dialogy_metafile_png
export QT_QPA_PLATFORM=offscreen
mkdir -p "$out"
list="$out/list.txt"
: >"$list"
# The picture's own size, its longer side brought to at most 600 pixels.
for file in ../shared/testdata/metafile/wild/*.emf ../shared/testdata/metafile/wild/*.wmf tests/metafile/emfplus/*.emf; do
    [[ -f "$file" ]] || continue
    size=$("$tool" "$file" "$out/own.png" 2>/dev/null | awk '{print $1}') || continue
    w=${size%x*}
    h=${size#*x}
    if ((w > 600 || h > 600)); then
        if ((w >= h)); then h=$(((h * 600 + w / 2) / w)); w=600; else w=$(((w * 600 + h / 2) / h)); h=600; fi
    fi
    ((w < 1)) && w=1
    ((h < 1)) && h=1
    name=$(basename "$(dirname "$file")")-$(basename "${file%.*}")
    echo "$file $w $h $name" >>"$list"
done
rm -f "$out/own.png"
mkdir -p "$out/lo" "$out/ours"
timeout 1800 "$python" scripts/lo_export_graphic.py "$list" "$out/lo" >"$out/lo.log" 2>&1 || true
printf '| File | Size | Mean abs. difference | Ink agreeing | Ink within a pixel |\n|---|---|---|---|---|\n'
while read -r file w h name; do
    if [[ ! -f "$out/lo/$name.png" ]]; then
        printf '| %s | %sx%s | LibreOffice drew nothing | | |\n' "$name" "$w" "$h"
        continue
    fi
    result=$("$tool" "$file" "$out/ours/$name.png" --like "$out/lo/$name.png" 2>/dev/null | tail -1)
    printf '| %s | %sx%s | %s | %s | %s |\n' "$name" "$w" "$h" "$(echo "$result" | awk '{print $2}')" \
        "$(echo "$result" | awk '{print $4}')" "$(echo "$result" | awk '{print $6}')"
done <"$list"
