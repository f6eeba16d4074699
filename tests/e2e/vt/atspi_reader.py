"""Reads the terminal of a running Tessaly test program over AT-SPI, as a screen reader would.

Prints one line per finding, for the test program that started it:
  TEXT <json string>      the text of the first object with the terminal role
  LISTENING               listening for inserted text from now on
  INSERTED <json string>  text the terminal announced as inserted
"""
import json
import sys
import time

import pyatspi
from gi.repository import GLib

TIMEOUT_MS = 20000


def find_terminal(node, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.getRole() == pyatspi.ROLE_TERMINAL:
            return node
        for child in node:
            found = find_terminal(child, depth + 1)
            if found is not None:
                return found
    except Exception:  # an object may vanish while it is walked
        return None
    return None


def main():
    app_name = sys.argv[1]
    terminal = None
    names = []
    # The program registers with the accessibility bus on its own time; look for a while.
    deadline = time.monotonic() + TIMEOUT_MS / 1000
    while terminal is None and time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        names = [a.name for a in desktop if a is not None]
        for app in desktop:
            if app is not None and app.name == app_name:
                terminal = find_terminal(app)
        if terminal is None:
            time.sleep(0.2)
    if terminal is None:
        print("NOTFOUND", json.dumps(names), flush=True)
        return 1
    text = terminal.queryText()
    print("TEXT", json.dumps(text.getText(0, -1)), flush=True)

    def on_insert(event):
        if event.source == terminal and "news" in str(event.any_data):
            print("INSERTED", json.dumps(str(event.any_data)), flush=True)
            pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    print("LISTENING", flush=True)
    GLib.timeout_add(TIMEOUT_MS, lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
