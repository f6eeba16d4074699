"""Reads the status bar of a running Tessaly test program over AT-SPI, as a screen reader would.

Prints one line per finding, for the test program that started it:
  PANEL <json object>    role, name, description and states of each object in the status bar
  LISTENING              listening for notifications from now on
  NOTICE <json string>   the name of a notification that became showing; "end" stops the reader
"""
import json
import sys
import time

import pyatspi
from gi.repository import GLib

TIMEOUT_MS = 20000


def find(node, role, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.getRole() == role:
            return node
        for child in node:
            found = find(child, role, depth + 1)
            if found is not None:
                return found
    except Exception:  # an object may vanish while it is walked
        return None
    return None


def main():
    app_name = sys.argv[1]
    bar = None
    deadline = time.monotonic() + TIMEOUT_MS / 1000
    while bar is None and time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == app_name:
                bar = find(app, pyatspi.ROLE_STATUS_BAR)
        if bar is None:
            time.sleep(0.2)
    if bar is None:
        print("NOTFOUND", flush=True)
        return 1
    for child in bar:
        states = [pyatspi.stateToString(s) for s in child.getState().getStates()]
        print("PANEL", json.dumps({"role": child.getRoleName(), "name": child.name,
                                   "description": child.description, "states": states}), flush=True)

    def on_showing(event):
        if event.detail1 and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
            event.source.clear_cache()  # the name changes with each announcement
            name = event.source.name
            print("NOTICE", json.dumps(name), flush=True)
            if name == "end":
                pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    print("LISTENING", flush=True)
    GLib.timeout_add(TIMEOUT_MS, lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
