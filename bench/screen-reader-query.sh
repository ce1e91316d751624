#!/usr/bin/env bash
# What a screen reader waits for on a big text: the real program opens a text of the
# given size (50 MB by default) from its command line under Xvfb, and Debian's python3
# asks it over AT-SPI for the line at an offset in the middle, first as opened, then
# after one typed character. Prints each query's time in milliseconds and the median.
#   bench/screen-reader-query.sh [program] [size-MB] [queries]
# Needs what scripts/install-deps.sh installs (Xvfb, xdotool, dbus, at-spi2-core, pyatspi).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../build-bench/dialogy}")
size_mb=${2:-50}
queries=${3:-10}
probe="$here/../tests/e2e/atspi_probe.py"
launcher=$(dpkg -L at-spi2-core | grep '/at-spi-bus-launcher$' | head -n1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Lines of 79 letters and CR LF, in ASCII so that characters and bytes agree.
/usr/bin/python3 - "$work/big.txt" "$size_mb" <<'EOF'
import sys
line = (b"abcdefghijklmnopqrstuvwxyz " * 3)[:79] + b"\r\n"
with open(sys.argv[1], "wb") as f:
    f.write(line * (int(sys.argv[2]) * 1024 * 1024 // len(line)))
EOF
characters=$(stat -c %s "$work/big.txt")
export program probe launcher work characters queries

xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" dbus-run-session -- bash -c '
set -euo pipefail
"$launcher" --launch-immediately >/dev/null 2>&1 &
bus=$!
# Asked without starting it: the session bus would otherwise start a second launcher.
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true; do sleep 0.1; done
cd "$work"
HOME="$work" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" big.txt >/dev/null 2>&1 &
pid=$!
cleanup() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; kill "$bus"; wait "$bus" 2>/dev/null; }
trap cleanup EXIT
window=$(xdotool search --sync --onlyvisible --name "^Dialog - pr" | head -n1)
# Loaded once Memo1 holds the whole text.
until /usr/bin/python3 "$probe" time "$pid" "Text dokumentu" 0 1 | grep -q "\"characters\": $characters,"; do sleep 0.5; done
report() {
    /usr/bin/python3 "$probe" time "$pid" "Text dokumentu" $((characters / 2)) "$queries" | /usr/bin/python3 -c "
import json, statistics, sys
r = json.load(sys.stdin)
print(\"$1: %d characters, line at offset %d, %d queries\" % (r[\"characters\"], r[\"offset\"], len(r[\"ms\"])))
print(\"  ms:\", \" \".join(\"%.2f\" % m for m in r[\"ms\"]))
print(\"  median %.2f ms\" % statistics.median(r[\"ms\"]))"
}
report "as opened"
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 100)) $((Y + 100)) click 1
sleep 0.3
xdotool type x
sleep 1
report "after one typed character"
'
