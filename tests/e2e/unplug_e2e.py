"""The real Korvane window while its adapter is pulled and plugged back in, and when it is told to stop.

The simulated adapter serves a pseudo-terminal through a fixed link path, as a USB adapter is reached through
/dev/serial/by-id. A Go to is started; the simulator is stopped by its process id (its side of the terminal
goes away, as a pulled adapter's device does); the window must say "Status: Error" with the unplugged tool
tip and keep the operation. A new simulator then serves at the same path with the same memory: the window
must find it by itself, say "Status: OK" and finish the Go to. Last, SIGTERM closes the window as its close
box does: the program ends with status 0 and its trace ends with the port's close. Where /run/lock can be
written, the lock file of each device is there while the port is open and gone once it is closed.

Usage: python3 unplug_e2e.py --korvane PATH --sim PATH
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile

from korvane_e2e import Failure, Session, expect, report_failure, start_window, start_xvfb, wait_for
from sim_session import LINKED_PREFIX, stop_process, wait_for_output  # tests/support, on the path korvane_e2e sets

UNPLUGGED = ": the adapter was unplugged; the port is reopened once it is back"
LOCK_FOLDER = "/run/lock"


def lock_file(link):
    """The lock file the tool writes for the device behind `link` ("/dev/pts/3" -> LCK..pts_3)."""
    device = os.path.realpath(link)
    return os.path.join(LOCK_FOLDER, "LCK.." + device[len("/dev/"):].replace("/", "_"))


def locks_kept():
    return os.path.isdir(LOCK_FOLDER) and os.access(LOCK_FOLDER, os.W_OK | os.X_OK)


def expect_lock(what, path, pid):
    """`path` holds `pid` as ten characters and a newline, or is absent when `pid` is None."""
    if not locks_kept():
        return
    try:
        with open(path) as lock:
            held = lock.read()
    except FileNotFoundError:
        held = None
    expect(what, held, None if pid is None else f"{pid:>10}\n")


def start_sim_at(session, sim, link, image, name):
    out_path = os.path.join(session.work, f"{name}.out")
    with open(out_path, "wb") as out, open(os.path.join(session.work, f"{name}.err"), "wb") as err:
        process = session.start(name, [sim, "--link", link, "--page", "0xE", "--addr", "0x10", "--image", image],
                                stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    wait_for_output(process, out_path, LINKED_PREFIX, f"{name} at {link}")
    return process


def run(args, work):
    session = Session(work)
    try:
        display = start_xvfb(session)
        image = os.path.join(work, "mem.img")
        with open(image, "wb") as out:
            out.write(bytes((i * 5 + 1) & 0xFF for i in range(4096)))
        link = os.path.join(work, "adapter")
        first = start_sim_at(session, args.sim, link, image, "sim-1")

        korvane_trace = os.path.join(work, "korvane-trace.log")
        window = start_window(session, args.korvane, display, KORVANE_COM1=link,
                              KORVANE_COM2=os.path.join(work, "no-port-here"), KORVANE_TRACE=korvane_trace)
        korvane = window.process
        try:
            second_lock = drive(window, session, args, link, image, first)
        except Failure as failure:
            raise Failure(f"{failure}\n{window.describe()}") from None

        # Told to stop from outside: the close path runs, as for the close box.
        os.kill(korvane.pid, signal.SIGTERM)
        try:
            code = korvane.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("korvane did not end after SIGTERM") from None
        expect("korvane's exit status after SIGTERM", code, 0)
        expect_lock("the lock file after SIGTERM", second_lock, None)
        with open(korvane_trace, errors="replace") as trace:
            lines = [line.rstrip("\n") for line in trace]
        if not lines or " close COM1 = " not in lines[-1] or not lines[-1].endswith(": closed"):
            raise Failure(f"the trace does not end with the port's close: {lines[-3:]!r}")
        with open(os.path.join(work, "korvane.out"), errors="replace") as out:
            said = [line for line in out if line.startswith("korvane: ")]
        if len(said) != 2 or not said[0].rstrip().endswith(UNPLUGGED) or "the adapter is back" not in said[1]:
            raise Failure(f"standard error should hold the unplug and the return, once each: {said!r}")
    finally:
        session.stop()


def drive(window, session, args, link, image, first):
    def single_window():
        window.check_running()
        found = window.visible_windows("Korvane")
        return found[0] if len(found) == 1 else None

    window.id = wait_for("the Korvane window", single_window)
    wait_for("Status: OK", lambda: window.shows(Label_Status="Status: OK"))
    device = window.tip("Label_Status")
    first_lock = lock_file(link)
    expect_lock("the lock file while the port is open", first_lock, window.process.pid)

    # From $E/$10 to $2/$F0: 4 pages and 32 addresses, many ticks; the pull comes after the first steps.
    window.type_into("Edit_Page", "$2")
    window.type_into("Edit_Address", "$F0")
    window.click("Button_GotoPageAddr")
    wait_for("the Go to under way",
             lambda: not window.ready() and len(window.controls().get("Label_Page", ("",))[0]) > 1)
    stop_process(first, timeout=30)
    wait_for("Status: Error after the pull", lambda: window.shows(Label_Status="Status: Error"))
    expect("status tool tip after the pull", window.tip("Label_Status"), device + UNPLUGGED)
    expect("the Go to still under way", window.ready(), False)
    expect_lock("the lock file once the port was closed for the unplug", first_lock, None)

    start_sim_at(session, args.sim, link, image, "sim-2")
    wait_for("Status: OK once the adapter is back", lambda: window.shows(Label_Status="Status: OK"))
    expect("status tool tip once back", window.tip("Label_Status"), device)
    second_lock = lock_file(link)
    expect_lock("the lock file of the device plugged back in", second_lock, window.process.pid)
    wait_for("the Go to finished at $2/$F0",
             lambda: window.shows(Label_Page="$2", Label_Address="$F0") and window.ready())
    with open(image, "rb") as memory:
        expect("data read back at $2/$F0", window.controls()["Label_Data"][0], f"${memory.read()[0x2F0]:02X}")
    return second_lock


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()
    args.korvane = os.path.abspath(args.korvane)
    args.sim = os.path.abspath(args.sim)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix="korvane-unplug-e2e.")
    try:
        run(args, work)
    except Failure as failure:
        report_failure(failure, work, ("korvane.out", "sim-1.err", "sim-2.err", "korvane-trace.log"), tail=4000)
        return 1
    subprocess.run(["rm", "-rf", work], check=False)
    print("unplug e2e: Status: Error with the unplugged tool tip, Status: OK once back by itself, the Go to "
          "finished, SIGTERM closed the port and ended with status 0: all as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
