#!/usr/bin/python3
"""Holds a program in the middle of writing a file that has no name yet.

  hold_landing.py PID FOLDER BYTES GUARD

Watches the files that process PID holds open for one on its way to a name
in FOLDER (an unnamed file, shown as "FOLDER/#... (deleted)", or a hidden
"FOLDER/.*~" one) and stops the process (SIGSTOP) as soon as that file
holds BYTES or more; prints how many it held then. One process looking
often, so that a fast job is caught early in its course. Status 1 when no
such file reached BYTES within GUARD seconds, or the process is gone.
"""
import os
import signal
import sys
import time


def landing_bytes(pid, folder):
    most = 0
    fds = f"/proc/{pid}/fd"
    for fd in os.listdir(fds):
        try:
            target = os.readlink(f"{fds}/{fd}")
        except OSError:
            continue
        head, name = os.path.split(target)
        if head != folder:
            continue
        if (name.startswith("#") and name.endswith(" (deleted)")) or (name.startswith(".") and name.endswith("~")):
            try:
                most = max(most, os.stat(f"{fds}/{fd}").st_size)
            except OSError:
                pass
    return most


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    pid, folder, wanted, guard = int(argv[1]), os.path.realpath(argv[2]), int(argv[3]), float(argv[4])
    end = time.monotonic() + guard
    while time.monotonic() < end:
        try:
            held = landing_bytes(pid, folder)
        except FileNotFoundError:
            print(f"process {pid} is gone", file=sys.stderr)
            return 1
        if held >= wanted:
            os.kill(pid, signal.SIGSTOP)
            print(landing_bytes(pid, folder))
            return 0
        time.sleep(0.001)
    print(f"no file on its way to a name in {folder} reached {wanted} bytes within {guard} s", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
