#!/usr/bin/env bash
# What a key that selects or copies costs the real program on a big text: the program
# opens a text from its command line under Xvfb, then xdotool sends keys to Memo1 one at
# a time. For each key: the CPU time (user + system, from /proc/<pid>/stat) the program
# spends from the key until it is idle again (no CPU for half a second), in seconds.
#   bench/selection-keys.sh [program] [czech|empty] [rounds]
#  czech: 100 MB of Czech prose in UTF-8 lines with CR LF (with its preamble);
#  empty: ten million empty lines (CR LF), 20 MB.
# Nothing asks for the selection or the clipboard meanwhile, as on a desktop where no
# other program pastes. Needs Xvfb and xdotool (scripts/install-deps.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../build-bench/dialogy}")
kind=${2:-czech}
rounds=${3:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/big.txt" "$kind" <<'PY'
import sys
path, kind = sys.argv[1], sys.argv[2]
with open(path, "wb") as f:
    if kind == "empty":
        f.write(b"\r\n" * 10_000_000)
    else:
        line = "Příliš žluťoučký kůň úpěl ďábelské ódy, loď čeří kýlem tůň obzvlášť v Grónské úžině.\r\n".encode()
        f.write(b"\xef\xbb\xbf" + line * (100_000_000 // len(line)))
PY
export program work kind rounds

xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
set -euo pipefail
cd "$work"
HOME="$work" "$program" big.txt >/dev/null 2>&1 &
pid=$!
trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null" EXIT
hz=$(getconf CLK_TCK)
ticks() { awk "{ print \$14 + \$15 }" /proc/$pid/stat; }
# Waits until the program has used no CPU for half a second.
idle() {
    local before after
    after=$(ticks)
    while :; do
        before=$after
        sleep 0.5
        after=$(ticks)
        [[ $after == "$before" ]] && break
    done
}
window=$(xdotool search --sync --onlyvisible --name "^Dialog - pr" | head -n1)
idle
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 150)) $((Y + 300)) click 1
idle
measure() {
    local start
    start=$(ticks)
    xdotool key --clearmodifiers "$1"
    idle
    awk -v t=$(( $(ticks) - start )) -v hz="$hz" -v k="$1" "BEGIN { printf \"%-18s %.2f s\n\", k, t / hz }"
}
echo "$kind: CPU seconds of the program per key (resolution 1/$hz s, the idle wait included)"
for ((round = 1; round <= rounds; ++round)); do
    if [[ $kind == empty ]]; then
        measure ctrl+Home
        measure shift+ctrl+End
        measure ctrl+a
        measure ctrl+c
        measure Right
    else
        measure ctrl+a
        measure ctrl+c
        measure ctrl+End
        measure shift+ctrl+Home
        measure Right
    fi
done
'
