#!/usr/bin/python3
"""Reads a free-standing dialog of a running program through the
accessibility bus, as a screen reader would, and prints it as one JSON
object: {"role", "labels", "buttons"}. Nothing found prints null.

    update_notice.py PID TITLE

PID is the program's process id; TITLE the dialog's header text. Needs
Debian's python3-gi and gir1.2-atspi-2.0, and a program started with
NO_AT_BRIDGE=0 on the same session bus.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def descendants(node):
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield child
            yield from descendants(child)


def describe(window):
    labels = []
    buttons = []
    for node in descendants(window):
        role = node.get_role()
        if role == Atspi.Role.LABEL:
            labels.append(node.get_name())
        elif role == Atspi.Role.PUSH_BUTTON:
            buttons.append(node.get_name())
    return {"role": window.get_role_name(), "labels": labels, "buttons": buttons}


def main():
    pid, title = int(sys.argv[1]), sys.argv[2]
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_process_id() != pid:
            continue
        for window_index in range(app.get_child_count()):
            window = app.get_child_at_index(window_index)
            if window is None:
                continue
            found = describe(window)
            if found["labels"] and found["labels"][0] == title:
                print(json.dumps(found))
                return 0
    print("null")
    return 0


if __name__ == "__main__":
    sys.exit(main())
