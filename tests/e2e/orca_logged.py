#!/usr/bin/python3
"""Starts Orca with its full debug log written a line at a time.

  orca_logged.py LOG PREFERENCES_DIR

Orca's own --debug-file writes through a block buffer, so what it spoke after a key
reaches the file only kilobytes later; the end-to-end tests read the log while keys are
pressed. Runs on Debian's own python3, the one Orca is installed for.
"""

import runpy
import sys


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    from orca import debug

    debug.debugLevel = debug.LEVEL_ALL
    debug.eventDebugLevel = debug.LEVEL_OFF
    debug.debugFile = open(argv[1], "w", buffering=1, encoding="utf-8")
    sys.argv = ["orca", "--user-prefs", argv[2]]
    runpy.run_path("/usr/bin/orca", run_name="__main__")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
