"""korvane.exe's window under Wine used from the keyboard alone, as a person would, and on a 144-DPI screen.

Both COM ports of the Wine prefix lead to simulated adapters on pseudo-terminals, one korvane-sim each, so
choosing COM2 reaches a simulator and never a device. The prefix is set up by windows_e2e.prepare_wine (and
its checks); this script adds COM2 and the screen's DPI to it.

At 96 DPI, from the keyboard:
- Enter on the focused "Go to Page/Addr" starts the operation, which reaches its target;
- Enter on "Save data" opens the confirmation; N, Y, Escape and Enter answer it, and each time the focus is
  back on "Save data" afterwards (the next Enter opens the confirmation again);
- after the error display of a bad page value, the focus is back on the button that raised it;
- the arrow key moves from COM1 to COM2 and chooses it: the port is reopened, and the next operation talks
  to the second simulator.
At 144 DPI (Wine's LogPixels): the window is 1.5 times its design, and the window test program, run there,
finds no control overlapping another, every text fitting, and the design scaled.

Usage: python3 windows_window_e2e.py --exe korvane.exe --layout-test form_window_test.exe --sim korvane-sim
           --wine-dir DIR [--screenshot-144 FILE.png]
"""

import argparse
import os
import subprocess
import sys
import tempfile

from korvane_e2e import Failure, Session, close_window, expect, start_xvfb, wait_for
from windows_e2e import WORKED_RUN, prepare_wine, read_probe, serve_port, wine_env, wine_quiet, xdotool

DESIGN_WINDOW = (199, 128, 146, 314)  # left, top, width, height at 96 DPI
DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"


def set_screen_dpi(env, dpi):
    """Wine's screen DPI is LogPixels; the server is stopped so that every program starts afresh with it."""
    wine_quiet(env, "wine", "reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    wine_quiet(env, "wineserver", "-k")


def at_dpi(length, dpi):
    """A length of the design at a DPI, rounded as the window's scaling rounds it (halves up)."""
    return (length * dpi + 48) // 96


def prepare_prefix(env, com1_link, com2_link):
    # The first call makes the prefix; the second restarts its server after the design's DPI is set and runs
    # prepare_wine's checks on the final mapping.
    ports = {"COM1": com1_link, "COM2": com2_link}
    prepare_wine(env, ports)
    set_screen_dpi(env, 96)
    prepare_wine(env, ports)


def check_ports_reach_ptys(env):
    """Both ports a scenario chooses must end at a pseudo-terminal, never at a device."""
    for name in ("com1", "com2"):
        target = os.path.realpath(os.path.join(env["WINEPREFIX"], "dosdevices", name))
        if not target.startswith("/dev/pts/"):
            raise Failure(f"{name} of the Wine prefix leads to {target}, not to a pseudo-terminal")


class Korvane:
    """One run of korvane.exe: its window, its probe file and its keyboard."""

    def __init__(self, session, env, exe, work, name):
        self.env = env
        self.probe = os.path.join(work, f"{name}.probe")
        with open(os.path.join(work, f"{name}.log"), "wb") as log:
            self.process = session.start(name, ["wine", exe], env=dict(env, KORVANE_UI_PROBE=self.probe),
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        wait_for("the window", lambda: self.shown("Label_Status"), timeout=120)
        self.window = wait_for("the window on the X server", lambda: self.windows("Korvane"))[0]
        xdotool(env, "windowfocus", "--sync", self.window)

    def windows(self, title):
        if self.process.poll() is not None:
            raise Failure(f"korvane.exe ended early with exit code {self.process.returncode}")
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=self.env,
                              capture_output=True, text=True, timeout=30).stdout.split()

    def shown(self, name):
        """(text, enabled) of a control, or None while the probe file is being replaced."""
        return read_probe(self.probe).get(name)

    def shows(self, **texts):
        return all((self.shown(name) or (None,))[0] == text for name, text in texts.items())

    def ready(self):
        return all((self.shown(name) or ("", False))[1]
                   for name in ("Button_GotoPageAddr", "Button_ChangeData", "Button_SaveData"))

    def keys(self, *keys):
        xdotool(self.env, "key", "--delay", "80", *keys)

    def type_text(self, text):
        xdotool(self.env, "type", "--delay", "50", text)

    def geometry(self):
        values = dict(line.split("=", 1) for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", self.window], env=self.env, capture_output=True,
            text=True, timeout=30, check=True).stdout.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def close(self):
        close_window(self.env["DISPLAY"], self.window)
        wait_for("korvane.exe to end", lambda: self.process.poll() is not None, timeout=60)
        expect("korvane.exe's exit code", self.process.returncode, 0)


def go_to_from_keyboard(korvane, trace):
    """Enter on the focused "Go to Page/Addr" (the focus three Tabs past the page field) runs the worked go-to."""
    trace.mark()
    korvane.keys("Return")
    wait_for("the operation to start", lambda: not korvane.ready(), timeout=30)
    wait_for("the operation to complete", korvane.ready, timeout=120)
    expect("read-back", (korvane.shown("Label_Page")[0], korvane.shown("Label_Address")[0]), ("$2", "$F0"))
    expect("frames of the go-to", trace.frames()[trace.seen:], WORKED_RUN)


def keyboard_at_96_dpi(korvane, trace1, trace2):
    # The focus starts in the page field.
    korvane.keys("Home", "shift+End")
    korvane.type_text("$2")
    korvane.keys("Tab", "Home", "shift+End")
    korvane.type_text("$F0")
    wait_for("the typed targets", lambda: korvane.shows(Edit_Page="$2", Edit_Address="$F0"), timeout=30)
    korvane.keys("Tab", "Tab")  # past the data field to "Go to Page/Addr"
    go_to_from_keyboard(korvane, trace1)

    # The buttons were disabled while the operation ran, and the focus went on in tab order to the chosen
    # port's item; one Shift+Tab back is "Save data".
    korvane.keys("shift+Tab")

    def confirmation():
        found = korvane.windows("Confirm")
        return found[0] if len(found) == 1 else None

    def answer_store(key, status, frames):
        trace1.mark()
        korvane.keys("Return")  # the focus is on "Save data", after the previous answer too
        wait_for(f"the confirmation dialog (to answer {key})", confirmation, timeout=30)
        korvane.keys(key)
        wait_for("the dialog to close", lambda: not korvane.windows("Confirm"), timeout=30)
        wait_for(f"the status {status!r}", lambda: korvane.shows(Label_Status=status), timeout=30)
        expect(f"frames after {key}", trace1.frames()[trace1.seen:], frames)

    answer_store("n", "Not written to E2PROM", [])
    answer_store("y", "Written to E2PROM", ["store"])
    answer_store("Escape", "Not written to E2PROM", [])
    answer_store("Return", "Written to E2PROM", ["store"])

    # A page value that does not convert: the error display, then the focus back on "Go to Page/Addr".
    korvane.keys(*["shift+Tab"] * 5, "Home", "shift+End")  # Save, Change, Go to, data, address, page
    korvane.type_text("zz")
    wait_for("the bad page value", lambda: korvane.shows(Edit_Page="zz"), timeout=30)
    korvane.keys("Tab", "Tab", "Tab")
    for attempt in ("first", "second"):
        korvane.keys("Return")
        wait_for(f"the error display, {attempt} time", lambda: len(korvane.windows("Korvane")) == 2, timeout=30)
        korvane.keys("Return")
        wait_for("the error display to close", lambda: len(korvane.windows("Korvane")) == 1, timeout=30)
    expect("buttons after the error", korvane.ready(), True)
    korvane.keys("shift+Tab", "shift+Tab", "shift+Tab", "Home", "shift+End")
    korvane.type_text("$2")
    wait_for("the page value again", lambda: korvane.shows(Edit_Page="$2"), timeout=30)

    # Six Tabs from the page field to the port items, where the arrow key chooses COM2.
    trace1.mark()
    korvane.keys(*["Tab"] * 6, "Right")
    wait_for("COM2 chosen", lambda: korvane.shows(RadioGroup1="COM2"), timeout=30)
    wait_for("the status after reopening", lambda: korvane.shows(Label_Status="Status: OK"), timeout=30)
    korvane.keys("shift+Tab", "shift+Tab", "shift+Tab")  # Save, Change, Go to
    go_to_from_keyboard(korvane, trace2)
    expect("frames that reached COM1 after the switch", trace1.frames()[trace1.seen:], [])


def at_144_dpi(session, env, args, work):
    set_screen_dpi(env, 144)
    result = subprocess.run(["wine", args.layout_test], env=dict(env, KORVANE_EXPECT_DPI="144"),
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise Failure("the window test program at 144 DPI:\n" + result.stdout[-4000:])

    korvane = Korvane(session, env, args.exe, work, "korvane-144")
    wait_for("the status", lambda: korvane.shows(Label_Status="Status: OK"), timeout=30)
    expect("window at 144 DPI (left, top, width, height)", korvane.geometry(),
           tuple(at_dpi(length, 144) for length in DESIGN_WINDOW))
    if args.screenshot_144:
        subprocess.run(["import", "-window", korvane.window, args.screenshot_144], env=env, check=True,
                       timeout=60)
    korvane.close()


def run(args, work):
    sessions = [Session(work)]
    env = None
    try:
        display = start_xvfb(sessions[0])
        wine_dir = os.path.abspath(args.wine_dir)
        env = wine_env(wine_dir, display)
        links = [os.path.join(wine_dir, name) for name in ("com1", "com2")]
        prepare_prefix(env, *links)

        traces = []
        for number, link in enumerate(links, start=1):
            port_work = os.path.join(work, f"com{number}")
            os.makedirs(port_work)
            sessions.append(Session(port_work))
            traces.append(serve_port(sessions[-1], args.sim, link, port_work))
        check_ports_reach_ptys(env)

        korvane = Korvane(sessions[0], env, args.exe, work, "korvane")
        wait_for("the status", lambda: korvane.shows(Label_Status="Status: OK"), timeout=30)
        keyboard_at_96_dpi(korvane, *traces)
        korvane.close()

        at_144_dpi(sessions[0], env, args, work)
    finally:
        for session in reversed(sessions):
            session.stop()
        if env is not None:
            wine_quiet(env, "wineserver", "-k")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--layout-test", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--wine-dir", required=True)
    parser.add_argument("--screenshot-144")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="korvane-win-window.") as work:
        try:
            run(args, work)
        except Failure as failure:
            print(f"windows window end-to-end: FAILED: {failure}", file=sys.stderr)
            for folder, _, files in os.walk(work):
                for name in files:
                    if name.endswith((".log", ".err")) and name != "trace.log":
                        print(f"--- {name}", file=sys.stderr)
                        sys.stderr.write(open(os.path.join(folder, name), errors="replace").read()[-4000:])
            return 1
    print("windows window end-to-end: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
