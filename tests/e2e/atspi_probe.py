#!/usr/bin/python3
"""Reads the running program the way a screen reader does, over AT-SPI.

Runs on Debian's own python3, which is the one pyatspi is built for. Every answer is
JSON on standard output, so the end-to-end tests can parse it.

  atspi_probe.py describe PID NAME [OFFSET...]
      The application with that process id: its top-level window (role, name), every
      text in it (name, description), and the text named NAME (role, text, caret, and
      at each offset given the line and the run of equal attributes).
  atspi_probe.py events PID
      Prints {"ready": true} once listening, then one line per text event from the
      application (text-changed, caret moves, selection changes) until standard input
      is closed.
  atspi_probe.py time PID NAME OFFSET COUNT
      Milliseconds taken by COUNT line queries at OFFSET in the text NAME, one by one.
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


def text_named(app, name):
    for window in app:
        found = find(window, name)
        if found is not None:
            return found
    return None


def texts(root, depth=0):
    """Every text in the tree, in the order of the tree."""
    out = []
    if depth > 12:
        return out
    for child in root:
        if child is None:
            continue
        if child.getRole() == pyatspi.ROLE_TEXT:
            out.append({"name": child.name, "description": child.description})
        out.extend(texts(child, depth + 1))
    return out


def describe(pid, name, offsets):
    app = application(pid)
    if app is None:
        return {"error": "the application never registered on the accessibility bus"}
    out = {"application": app.name, "windows": [], "texts": []}
    for window in app:
        out["windows"].append({"role": window.getRoleName(), "name": window.name})
        out["texts"].extend(texts(window))
    memo = text_named(app, name)
    if memo is None:
        out["error"] = "no accessible named " + name
        return out
    text = memo.queryText()
    out["panel"] = {
        "role": memo.getRoleName(),
        "text": text.getText(0, -1),
        "characters": text.characterCount,
        "caret": text.caretOffset,
        "lines": [],
    }
    for offset in offsets:
        line, start, end = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
        _, run_start, run_end = text.getAttributeRun(offset, False)
        out["panel"]["lines"].append({"offset": offset, "text": line, "start": start, "end": end,
                                      "run_start": run_start, "run_end": run_end})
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

    kinds = ("object:text-changed", "object:text-caret-moved", "object:text-selection-changed")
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


def timing(pid, name, offset, count):
    app = application(pid)
    memo = text_named(app, name) if app is not None else None
    if memo is None:
        return {"error": "no accessible named " + name}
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
        say(describe(pid, argv[3], [int(a) for a in argv[4:]]))
    elif command == "events":
        events(pid)
    elif command == "time":
        say(timing(pid, argv[3], int(argv[4]), int(argv[5])))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
