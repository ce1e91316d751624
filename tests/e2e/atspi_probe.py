#!/usr/bin/python3
"""Reads the running program the way a screen reader does, over AT-SPI.

Runs on Debian's own python3, which is the one pyatspi is built for. Every answer is
JSON on standard output, so the end-to-end tests can parse it.

  atspi_probe.py describe PID [OFFSET...]
      The application with that process id: its top-level window (role, name) and
      Memo1 (role, text, caret, and the line at each offset given).
  atspi_probe.py events PID
      Prints {"ready": true} once listening, then one line per text event from the
      application (text-changed, caret moves) until standard input is closed.
  atspi_probe.py time PID OFFSET COUNT
      Milliseconds taken by COUNT line queries at OFFSET in Memo1, one by one.
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402

import pyatspi  # noqa: E402


def say(value):
    print(json.dumps(value, ensure_ascii=False), flush=True)


def application(pid, timeout=15.0):
    """The accessible application of the process, waiting for it to register."""
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except GLib.Error:
                pass
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def find(root, name, depth=0):
    if depth > 12:
        return None
    for child in root:
        if child is None:
            continue
        if child.name == name:
            return child
        found = find(child, name, depth + 1)
        if found is not None:
            return found
    return None


def memo1(app):
    for window in app:
        found = find(window, "Memo1")
        if found is not None:
            return found
    return None


def describe(pid, offsets):
    app = application(pid)
    if app is None:
        return {"error": "the application never registered on the accessibility bus"}
    out = {"application": app.name, "windows": []}
    for window in app:
        out["windows"].append({"role": window.getRoleName(), "name": window.name})
    memo = memo1(app)
    if memo is None:
        out["error"] = "no accessible named Memo1"
        return out
    text = memo.queryText()
    out["memo1"] = {
        "role": memo.getRoleName(),
        "text": text.getText(0, -1),
        "characters": text.characterCount,
        "caret": text.caretOffset,
        "lines": [],
    }
    for offset in offsets:
        line, start, end = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
        out["memo1"]["lines"].append({"offset": offset, "text": line, "start": start, "end": end})
    return out


def events(pid):
    app = application(pid)
    if app is None:
        say({"error": "the application never registered on the accessibility bus"})
        return

    def on_event(event):
        try:
            if event.host_application is None or event.host_application.get_process_id() != pid:
                return
            source = event.source.name if event.source is not None else None
        except GLib.Error:
            return
        any_data = event.any_data
        say({
            "type": event.type,
            "source": source,
            "detail1": event.detail1,
            "detail2": event.detail2,
            "text": any_data if isinstance(any_data, str) else None,
        })

    kinds = ("object:text-changed", "object:text-caret-moved")
    for kind in kinds:
        pyatspi.Registry.registerEventListener(on_event, kind)

    def on_stdin(source, condition):
        if condition & (GLib.IO_HUP | GLib.IO_ERR) or not sys.stdin.readline():
            pyatspi.Registry.stop()
            return False
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_stdin)
    # The registry hears of the listeners asynchronously: give it a moment before
    # the caller starts typing.
    GLib.timeout_add(500, lambda: say({"ready": True}) or False)
    pyatspi.Registry.start()


def timing(pid, offset, count):
    app = application(pid)
    memo = memo1(app) if app is not None else None
    if memo is None:
        return {"error": "no accessible named Memo1"}
    text = memo.queryText()
    figures = []
    for _ in range(count):
        started = time.perf_counter()
        text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
        figures.append((time.perf_counter() - started) * 1000.0)
    return {"offset": offset, "characters": text.characterCount, "ms": figures}


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    command, pid = argv[1], int(argv[2])
    if command == "describe":
        say(describe(pid, [int(a) for a in argv[3:]]))
    elif command == "events":
        events(pid)
    elif command == "time":
        say(timing(pid, int(argv[3]), int(argv[4])))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
