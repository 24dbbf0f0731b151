#!/usr/bin/python3
"""Acts on the program's window over AT-SPI, as assistive technology does.

  atspi_act.py APP set NAME TEXT   puts TEXT in the editable text named NAME
  atspi_act.py APP press NAME      does the action "Press" of the object
                                   named NAME (a push button)

Status 1 (with a line on standard error) when APP, the object or its
interface is not there, or the object refuses.
"""
import sys

import pyatspi


def find(app_name, name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == app_name:
            found = pyatspi.findDescendant(app, lambda node: node is not None and node.name == name)
            if found is None:
                raise LookupError(f"no object named {name!r} in {app_name}")
            return found
    raise LookupError(f"no application {app_name} on the accessibility bus")


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            return action.doAction(i)
    raise LookupError(f"{node.name!r} has no action Press")


def main(argv):
    try:
        if len(argv) == 5 and argv[2] == "set":
            done = find(argv[1], argv[3]).queryEditableText().setTextContents(argv[4])
        elif len(argv) == 4 and argv[2] == "press":
            done = press(find(argv[1], argv[3]))
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (LookupError, NotImplementedError) as failure:
        print(failure, file=sys.stderr)
        return 1
    if not done:
        print(f"{argv[1]} refused: {' '.join(argv[2:])}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
