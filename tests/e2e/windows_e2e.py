"""korvane.exe under Wine and a virtual X server, its COM1 mapped to a pseudo-terminal served by korvane-sim.

The window is driven from the keyboard, as a person would: the focus starts in the page field, Tab moves
through the fields and buttons in their tab order, Space presses the focused button. The window's texts are
read from the file the Win32 back end writes when KORVANE_UI_PROBE names one.

The port item COM1 is mapped to the port COM5 (KORVANE_COM1=COM5), as a user does with a USB serial adapter
that Windows numbered COM5. Wine takes COM5 from the registry value HKLM\\Software\\Wine\\Ports\\COM5, which
names a fixed path in the Wine folder; that path is made a symbolic link to the simulator's terminal for each
run.

Usage: python3 windows_e2e.py --exe korvane.exe --sim korvane-sim --wine-dir DIR [--screenshot FILE.png]
"""

import argparse
import os
import subprocess
import sys
import tempfile

import wine_ports
from korvane_e2e import Failure, Session, Trace, close_window, expect, start_sim, start_xvfb, wait_for

WORKED_RUN = ["start"] + ["page-up"] * 4 + ["addr-down"] * 32


def wine_env(wine_dir, display):
    return dict(os.environ, WINEPREFIX=os.path.join(wine_dir, "prefix"), HOME=os.path.join(wine_dir, "home"),
                WINEDEBUG="-all", WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=", DISPLAY=display)


def wine_quiet(env, *argv):
    subprocess.run(list(argv), env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120, check=False)


def serve_port(session, sim, link, work):
    """A simulator for one COM port: its pseudo-terminal behind the link the prefix maps the port to."""
    os.makedirs(work, exist_ok=True)
    trace_path = os.path.join(work, "trace.log")
    port = start_sim(session, sim, os.path.join(work, "mem.img"), trace_path)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(port, link)
    return Trace(trace_path)


def prepare_wine(env, ports):
    """Makes the prefix and maps each COM port of `ports` (name -> path of a link to a pseudo-terminal)."""
    os.makedirs(env["WINEPREFIX"], exist_ok=True)
    os.makedirs(env["HOME"], exist_ok=True)
    wine_ports.keep_from_serial_devices(env["WINEPREFIX"])
    wine_quiet(env, "wineserver", "-k")
    wine_quiet(env, "wineserver", "-p")
    wine_quiet(env, "wine", "cmd", "/c", "exit")
    for name, link in ports.items():
        wine_quiet(env, "wine", "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", name, "/t", "REG_SZ", "/d",
                   link, "/f")
    # Without a window manager Wine would otherwise wait for one on every window that closes.
    wine_quiet(env, "wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/t", "REG_SZ",
               "/d", "N", "/f")
    # The port mapping is read when the server starts.
    wine_quiet(env, "wineserver", "-k")
    wine_quiet(env, "wineserver", "-p")
    wine_ports.start_session_and_guard(env)


def read_probe(path):
    try:
        with open(path) as probe:
            rows = [line.rstrip("\n").split("\t") for line in probe]
    except FileNotFoundError:
        return {}
    return {row[0]: (row[1], row[2] == "1", row[3]) for row in rows if len(row) == 4}


def shown_state(probe, name):
    """(text, enabled) of a control, or None while the probe file is being replaced."""
    shown = read_probe(probe).get(name)
    return shown[:2] if shown else None


def xdotool(env, *argv):
    subprocess.run(["xdotool", *argv], env=env, check=True, timeout=60, stdout=subprocess.DEVNULL)


def run(args, work):
    session = Session(work)
    env = None
    try:
        display = start_xvfb(session)
        env = wine_env(os.path.abspath(args.wine_dir), display)
        com5_link = os.path.join(os.path.abspath(args.wine_dir), "com5")
        prepare_wine(env, {"COM5": com5_link})

        trace = serve_port(session, args.sim, com5_link, work)

        probe = os.path.join(work, "probe.txt")
        run_env = dict(env, KORVANE_UI_PROBE=probe, KORVANE_COM1="COM5")
        wine_ports.refuse_real_ports(env["WINEPREFIX"])
        with open(os.path.join(work, "korvane.log"), "wb") as log:
            program = session.start("korvane.exe", ["wine", args.exe], env=run_env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log)
        shown = wait_for("the window", lambda: read_probe(probe).get("Label_Status"), timeout=120)
        expect("status after start-up", shown[0], "Status: OK")
        expect("status tool tip after start-up", shown[2], "COM1 = COM5")
        expect("tool tip of the chosen port item", read_probe(probe)["RadioGroup1"][2], "COM1 = COM5")
        window = wait_for("the window on the X server", lambda: subprocess.run(
            ["xdotool", "search", "--name", "^Korvane$"], env=env, capture_output=True, text=True,
            timeout=30).stdout.split())[0]
        if args.screenshot:
            subprocess.run(["import", "-window", "root", "-crop", "146x314+199+128", args.screenshot], env=env,
                           check=True, timeout=60)

        xdotool(env, "windowfocus", "--sync", window)
        xdotool(env, "key", "--delay", "50", "Home", "shift+End")
        xdotool(env, "type", "--delay", "50", "$2")
        xdotool(env, "key", "--delay", "50", "Tab", "Home", "shift+End")
        xdotool(env, "type", "--delay", "50", "$F0")
        wait_for("the typed targets", lambda: shown_state(probe, "Edit_Address") == ("$F0", True), timeout=30)
        xdotool(env, "key", "--delay", "50", "Tab", "Tab", "space")  # past the data field to "Go to Page/Addr"

        wait_for("the operation to start",
                 lambda: shown_state(probe, "Button_GotoPageAddr") == ("Go to Page/Addr", False), timeout=30)
        wait_for("the operation to complete",
                 lambda: shown_state(probe, "Button_GotoPageAddr") == ("Go to Page/Addr", True), timeout=120)
        shown = read_probe(probe)
        expect("read-back", (shown["Label_Page"][0], shown["Label_Address"][0]), ("$2", "$F0"))
        expect("command frames", trace.frames(), WORKED_RUN)

        close_window(display, window)
        wait_for("the program to end", lambda: program.poll() is not None, timeout=60)
        expect("exit code", program.returncode, 0)
    finally:
        session.stop()
        if env is not None:
            wine_quiet(env, "wineserver", "-k")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--wine-dir", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="korvane-win-e2e.") as work:
        try:
            run(args, work)
        except Failure as failure:
            print(f"windows end-to-end: FAILED: {failure}", file=sys.stderr)
            for name in ("korvane.log", "sim.err"):
                path = os.path.join(work, name)
                if os.path.exists(path):
                    print(f"--- {name}", file=sys.stderr)
                    sys.stderr.write(open(path, errors="replace").read()[-4000:])
            return 1
    print("windows end-to-end: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
