#!/usr/bin/python3
"""The program's window as a screen reader sees it over AT-SPI.

  atspi_view.py tree APP     one line per object of application APP:
                             depth|role|name|actions|value (value: "-" when
                             the object offers none)
  atspi_view.py listen APP TEXT SECONDS
                             prints "ready", then waits for an object of APP
                             to announce TEXT as inserted text, and prints
                             "<role>|<text>" for it, then "values|<v>,..."
                             with one value (as read when heard) for each
                             change its progress bars announced on the way;
                             status 1 when SECONDS pass first
"""
import sys

import pyatspi
from gi.repository import GLib


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def value(node):
    try:
        return str(node.queryValue().currentValue)
    except NotImplementedError:
        return "-"


def tree(name):
    app = application(name)
    if app is None:
        print(f"no application {name} on the accessibility bus", file=sys.stderr)
        return 1

    def walk(node, depth):
        print(f"{depth}|{node.getRoleName()}|{node.name}|{','.join(actions(node))}|{value(node)}")
        for child in node:
            if child is not None:
                walk(child, depth + 1)

    walk(app, 0)
    return 0


def listen(name, text, seconds):
    heard = []

    def on_insert(event):
        try:
            app = event.source.getApplication()
        except Exception:
            return
        if app is not None and app.name == name and event.any_data == text:
            heard.append(f"{event.source.getRoleName()}|{event.any_data}")
            pyatspi.Registry.stop()

    def give_up():
        pyatspi.Registry.stop()
        return False

    values = []

    def on_value(event):
        try:
            if event.source.getRoleName() == "progress bar":
                values.append(str(int(event.source.queryValue().currentValue)))
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    pyatspi.Registry.registerEventListener(on_value, "object:property-change:accessible-value")
    print("ready", flush=True)
    GLib.timeout_add_seconds(seconds, give_up)
    pyatspi.Registry.start()
    for line in heard:
        print(line, flush=True)
    print("values|" + ",".join(values), flush=True)
    return 0 if heard else 1


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "tree":
        sys.exit(tree(sys.argv[2]))
    if len(sys.argv) == 5 and sys.argv[1] == "listen":
        sys.exit(listen(sys.argv[2], sys.argv[3], int(sys.argv[4])))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
