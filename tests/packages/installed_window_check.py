"""The installed program as a user starts it: /usr/bin/korvane, run by an ordinary user on a virtual X server,
against the installed /usr/bin/korvane-sim on a pseudo-terminal, shows "Status: OK"; closing the window ends it
with exit status 0. The window's texts are read from the file the window writes when KORVANE_UI_PROBE names one.

Usage (as an ordinary user): /usr/bin/python3 installed_window_check.py [--korvane PATH] [--sim PATH]
"""

import argparse
import os
import subprocess
import sys
import tempfile

from korvane_e2e import Failure, Session, close_window, expect, start_sim, start_window, start_xvfb, wait_for


def check(args, work):
    session = Session(work)
    try:
        display = start_xvfb(session)
        port = start_sim(session, args.sim, os.path.join(work, "mem.img"), os.path.join(work, "trace.log"))
        window = start_window(session, args.korvane, display, KORVANE_COM1=port)
        korvane = window.process

        def shown():
            window.check_running()
            found = window.visible_windows("Korvane")
            return found[0] if len(found) == 1 else None

        window.id = wait_for("the Korvane window", shown, timeout=120)
        wait_for("Status: OK", lambda: window.shows(Label_Status="Status: OK"), timeout=60)
        close_window(display, window.id)
        try:
            code = korvane.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("korvane did not end after its window was closed") from None
        expect("korvane's exit status", code, 0)
    finally:
        session.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--korvane", default="/usr/bin/korvane")
    parser.add_argument("--sim", default="/usr/bin/korvane-sim")
    args = parser.parse_args()
    if os.geteuid() == 0:
        print("installed window: run this as an ordinary user, as a user starts the program", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="korvane-installed.") as work:
        try:
            check(args, work)
        except Failure as failure:
            print(f"installed window: FAILED: {failure}", file=sys.stderr)
            for name in ("korvane.out", "sim.err", "probe.txt"):
                path = os.path.join(work, name)
                if os.path.exists(path):
                    with open(path, errors="replace") as text:
                        print(f"--- {name}\n{text.read()}", file=sys.stderr)
            return 1
    print(f"installed window: {args.korvane} as user {os.getuid()} showed Status: OK and ended cleanly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
