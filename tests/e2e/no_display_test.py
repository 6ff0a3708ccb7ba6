"""Started where no display can be opened, korvane says so in one line naming the display and ends with status 1.

Two ways: DISPLAY names an X display that no server serves, and neither DISPLAY nor WAYLAND_DISPLAY is set.
The serial ports point at paths that do not exist, so that a program that got further would open nothing.

Usage: python3 no_display_test.py --korvane PATH
"""

import argparse
import os
import subprocess
import sys
import tempfile


def unserved_display():
    """An X display number with no server: no socket (in the file system or abstract) and no lock file."""
    with open("/proc/net/unix") as sockets:
        listening = sockets.read()
    for number in range(99, 1000):
        socket = f"/tmp/.X11-unix/X{number}"
        if not os.path.exists(socket) and not os.path.exists(f"/tmp/.X{number}-lock") and socket not in listening:
            return f":{number}"
    raise RuntimeError("every display number from 99 on seems served")


def run(korvane, work, **display):
    env = {name: value for name, value in os.environ.items()
           if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(display, KORVANE_COM1=os.path.join(work, "no-port-1"), KORVANE_COM2=os.path.join(work, "no-port-2"),
               XDG_RUNTIME_DIR=work)
    return subprocess.run([korvane], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--korvane", required=True)
    args = parser.parse_args()

    display = unserved_display()
    cases = [
        ({"DISPLAY": display}, f"korvane: cannot open display {display}"),
        ({}, "korvane: cannot open a display: DISPLAY and WAYLAND_DISPLAY are not set"),
    ]
    failures = []
    with tempfile.TemporaryDirectory(prefix="korvane-no-display.") as work:
        os.chmod(work, 0o700)
        for environment, wanted in cases:
            result = run(os.path.abspath(args.korvane), work, **environment)
            got = (result.returncode, result.stderr.splitlines(), result.stdout)
            if got != (1, [wanted], ""):
                failures.append(f"{environment or 'no display set'}: exit {result.returncode}, "
                                f"stderr {result.stderr!r}, stdout {result.stdout!r}; wanted exit 1 and {wanted!r}")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if not failures:
        print(f"no display: one line and exit status 1 with DISPLAY={display} and with no display set")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
