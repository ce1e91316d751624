#!/usr/bin/env bash
# Builds Dialogy and starts it. Without a display it runs it in a private X server,
# saves a screenshot of the window to dialogy.png and ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh dialogy

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    exec build/dialogy
fi

echo "No display found: starting Dialogy under Xvfb; the screenshot goes to dialogy.png."
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    build/dialogy &
    pid=$!
    if xdotool search --sync --onlyvisible --name "^Dialog - pr" >/dev/null; then
        sleep 2
        import -window root dialogy.png
        echo "Saved $(pwd)/dialogy.png"
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
'
