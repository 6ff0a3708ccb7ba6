"""Drives the real Korvane window as a person would and watches the simulated adapter's side.

A virtual X server (Xvfb) shows the window; xdotool moves the pointer, clicks and types; korvane-sim plays
the adapter on a pseudo-terminal with a trace of every command frame and a memory image file. The window's
texts and tool tips, and which control has the keyboard focus, are read from the file the Qt back end writes
when KORVANE_UI_PROBE names one. The tool records its traffic (KORVANE_TRACE), and every byte it sent must be a
byte the simulator received, in order.

Every wait polls a condition up to a deadline; a deadline is a bound against hanging, not a check of speed.
Every process started here is stopped here, by its process id, whatever the outcome.

Usage: python3 korvane_e2e.py --korvane PATH --sim PATH [--screenshot FILE.png]
"""

import argparse
import collections
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The simulator sessions shared by the end-to-end scripts, in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sim_session  # noqa: E402
from sim_session import Failure, Session  # noqa: E402

WAIT_S = 180  # generous: a sanitizer build is several times slower than a normal one

# The designed places of the controls the test touches: (left, top, width, height) in the client area.
DESIGN = {
    "Edit_Page": (56, 80, 41, 21),
    "Edit_Address": (56, 104, 41, 21),
    "Edit_Data": (56, 128, 41, 21),
    "Button_GotoPageAddr": (8, 160, 121, 25),
    "Button_ChangeData": (8, 192, 121, 25),
    "Button_SaveData": (8, 224, 121, 25),
    # The radio group (8, 8, 121, 41) in two columns, one item each, below the group's caption.
    "COM1": (8, 22, 60, 23),
    "COM2": (68, 22, 60, 23),
}
WINDOW_AT = (199, 128)  # the designed place; with no window manager nothing moves it
CLIENT_SIZE = (138, 288)
ACTION_BUTTONS = ("Button_GotoPageAddr", "Button_ChangeData", "Button_SaveData")
FOCUS_PREFIX = "(focus)\t"  # the probe's line that names the control with the keyboard focus
DRAWN_LINE = "(drawn)\t1"  # the probe's line once the window has first been drawn

IMAGE_SIZE = 4096
TARGET_OFFSET = 2 * 256 + 0xF0  # page $2, address $F0


def wait_for(what, condition, timeout=WAIT_S):
    return sim_session.wait_for(what, condition, timeout)


def start_xvfb(session):
    read_end, write_end = os.pipe()
    log = open(os.path.join(session.work, "xvfb.log"), "wb")
    session.start("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                           "-nolisten", "tcp", "-noreset"],
                  pass_fds=(write_end,), stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    os.close(write_end)
    text = b""
    deadline = time.monotonic() + 30
    while not text.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        ready, _, _ = select.select([read_end], [], [], max(remaining, 0))
        if not ready:
            raise Failure("Xvfb named no display")
        chunk = os.read(read_end, 64)
        if not chunk:
            raise Failure("Xvfb ended before naming a display")
        text += chunk
    os.close(read_end)
    return ":" + text.decode().strip()


def start_sim(session, sim, image, trace):
    _, port = sim_session.start_sim(session, sim,
                                    ["--page", "0xE", "--addr", "0x10", "--image", image, "--trace", trace],
                                    os.path.join(session.work, "sim.out"), os.path.join(session.work, "sim.err"))
    return port


def start_window(session, korvane, display, **variables):
    """Starts the window program `korvane` on `display` through the X back end, with a private runtime folder,
    its texts written to probe.txt and its output to korvane.out in the session's folder, and the further
    environment `variables` (its ports: KORVANE_COM1=...); returns its Window."""
    runtime_dir = os.path.join(session.work, "runtime")
    os.mkdir(runtime_dir, 0o700)
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
               KORVANE_UI_PROBE=os.path.join(session.work, "probe.txt"), XDG_RUNTIME_DIR=runtime_dir, **variables)
    env.pop("WAYLAND_DISPLAY", None)
    with open(os.path.join(session.work, "korvane.out"), "wb") as out:
        process = session.start("korvane", [korvane], env=env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
    return Window(display, env["KORVANE_UI_PROBE"], process)


class Window:
    """The running program's window, seen through xdotool and the probe file."""

    def __init__(self, display, probe, process):
        self.env = dict(os.environ, DISPLAY=display)
        self.probe = probe
        self.process = process
        self.id = None
        self.failure_tip = None

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True, text=True,
                              timeout=30).stdout

    def visible_windows(self, title):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=self.env,
                                capture_output=True, text=True, timeout=30)
        return result.stdout.split()

    def geometry(self, window_id):
        values = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", window_id).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def icon_sizes(self, window_id):
        """The sizes of the icon the window gave the X server (_NET_WM_ICON: width, height, then that many
        pixels, for each size in turn)."""
        from Xlib import Xatom, display as xdisplay
        connection = xdisplay.Display(self.env["DISPLAY"])
        try:
            window = connection.create_resource_object("window", int(window_id))
            prop = window.get_full_property(connection.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
        finally:
            connection.close()
        values = list(prop.value) if prop is not None else []
        sizes = []
        while len(values) >= 2 and len(values) >= 2 + values[0] * values[1]:
            width, height = values[0], values[1]
            sizes.append((width, height))
            values = values[2 + width * height:]
        if values:
            raise Failure(f"the window's icon on the X server ends in {len(values)} values that are no size")
        return sizes

    def probe_rows(self):
        """Name -> (text, enabled, tool tip) as the window shows them now."""
        try:
            with open(self.probe, encoding="utf-8") as probe:
                lines = probe.read().splitlines()
        except FileNotFoundError:
            return {}
        shown = {}
        for line in lines:
            if line.startswith("("):  # the focus and drawn lines
                continue
            name, text, enabled, tip = line.split("\t")
            shown[name] = (text, enabled == "1", tip)
        return shown

    def focused(self):
        """The control that has the keyboard focus, "" when none has it, None before the window wrote it."""
        try:
            with open(self.probe, encoding="utf-8") as probe:
                lines = probe.read().splitlines()
        except FileNotFoundError:
            return None
        for line in lines:
            if line.startswith(FOCUS_PREFIX):
                return line[len(FOCUS_PREFIX):]
        return None

    def drawn(self):
        """Whether the window says it has been drawn on the screen."""
        try:
            with open(self.probe, encoding="utf-8") as probe:
                return DRAWN_LINE in probe.read().splitlines()
        except FileNotFoundError:
            return False

    def has_focus(self, name):
        return self.focused() == name

    def controls(self):
        """Name -> (text, enabled) as the window shows them now."""
        return {name: (text, enabled) for name, (text, enabled, _) in self.probe_rows().items()}

    def tip(self, name):
        return self.probe_rows().get(name, (None, None, None))[2]

    def shows(self, **texts):
        shown = self.controls()
        return all(shown.get(name, (None,))[0] == text for name, text in texts.items())

    def ready(self):
        shown = self.controls()
        return all(shown.get(name, ("", False))[1] for name in ACTION_BUTTONS)

    def describe(self):
        """For a failure report: the windows on screen, and where the program is if it still runs."""
        shown = []
        for window_id in self.visible_windows(".*"):
            name = subprocess.run(["xdotool", "getwindowname", window_id], env=self.env, capture_output=True,
                                  text=True, timeout=30).stdout.strip()
            shown.append(f"{name!r} {self.geometry(window_id)}")
        report = "windows shown: " + ("; ".join(shown) or "none") + "\n"
        if self.process.poll() is not None:
            return report + f"korvane ended with exit code {self.process.returncode}"
        if shutil.which("gdb") is None:
            return report + "korvane is still running"
        stacks = subprocess.run(["gdb", "-p", str(self.process.pid), "-batch", "-ex", "thread apply all bt 20"],
                                capture_output=True, text=True, timeout=120, check=False).stdout
        return report + "korvane is still running:\n" + stacks

    def check_running(self):
        if self.process.poll() is not None:
            raise Failure(f"korvane ended early with exit code {self.process.returncode}")

    def click(self, name):
        self.check_running()
        x, y, _, _ = self.geometry(self.id)
        left, top, width, height = DESIGN[name]
        self.xdotool("mousemove", "--sync", str(x + left + width // 2), str(y + top + height // 2), "click", "1")

    def type_into(self, name, text):
        self.click(name)
        self.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.type_here(name, text)

    def type_here(self, name, text):
        """Types into the field that has the focus, which should be `name`."""
        self.xdotool("type", "--delay", "20", text)
        wait_for(f"{name} to show {text}", lambda: self.shows(**{name: text}))

    def press(self, key):
        self.xdotool("key", key)

    def close(self):
        close_window(self.env["DISPLAY"], self.id)


def close_window(display, window_id):
    """What the window manager does when the user clicks the close box: WM_DELETE_WINDOW."""
    from Xlib import X, display as xdisplay, protocol
    connection = xdisplay.Display(display)
    try:
        window = connection.create_resource_object("window", int(window_id))
        protocols = connection.intern_atom("WM_PROTOCOLS")
        delete = connection.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        # A round trip, not just a flush: a server that sees the connection close before it has read
        # the request drops it.
        connection.sync()
    finally:
        connection.close()


class Trace:
    """The command frames korvane-sim logged, read from a mark on."""

    def __init__(self, path):
        self.path = path
        self.seen = 0

    def frames(self):
        with open(self.path) as trace:
            return [line.split()[3] for line in trace if len(line.split()) > 3 and line.split()[1] == "frame"]

    def mark(self):
        self.seen = len(self.frames())

    def since_mark(self):
        return collections.Counter(self.frames()[self.seen:])


def sent_bytes(korvane_trace):
    """The bytes the tool's own trace says it sent: "DATE TIME out 69" lines."""
    with open(korvane_trace) as trace:
        return [fields[3] for fields in (line.split() for line in trace) if len(fields) == 4 and fields[2] == "out"]


def received_bytes(sim_trace):
    """The bytes the simulator's trace says it received: "12.345 in 69" lines."""
    with open(sim_trace) as trace:
        return [fields[2] for fields in (line.split() for line in trace) if len(fields) == 3 and fields[1] == "in"]


def expect(what, actual, wanted):
    if actual != wanted:
        raise Failure(f"{what}: got {actual!r}, wanted {wanted!r}")


def report_failure(failure, work, names, tail=None):
    """Says why the test failed and shows those of the files `names` that are in `work` (each file's last
    `tail` characters when given); `work` is kept for a closer look."""
    print(f"FAIL: {failure}", file=sys.stderr)
    for name in names:
        path = os.path.join(work, name)
        if os.path.exists(path):
            with open(path, errors="replace") as text:
                shown = text.read()
            print(f"--- {name}\n{shown if tail is None else shown[-tail:]}", file=sys.stderr)
    print(f"(files kept in {work})", file=sys.stderr)


def run(args, work):
    session = Session(work)
    try:
        display = start_xvfb(session)

        image_path = os.path.join(work, "mem.img")
        memory = bytearray((i * 7 + 3) & 0xFF for i in range(IMAGE_SIZE))
        memory[TARGET_OFFSET] = 0x63
        with open(image_path, "wb") as image:
            image.write(memory)
        trace_path = os.path.join(work, "trace.log")
        port = start_sim(session, args.sim, image_path, trace_path)
        trace = Trace(trace_path)

        korvane_trace = os.path.join(work, "korvane-trace.log")
        no_port = os.path.join(work, "no-port-here")
        window = start_window(session, args.korvane, display, KORVANE_COM1=port, KORVANE_COM2=no_port,
                              KORVANE_TRACE=korvane_trace)
        try:
            drive(window, trace, memory, image_path, args, port, no_port)
        except Failure as failure:
            raise Failure(f"{failure}\n{window.describe()}") from None
        session.stop()
        expect("the tool's trace file mode", oct(os.stat(korvane_trace).st_mode & 0o777), oct(0o600))
        sent = sent_bytes(korvane_trace)
        expect("bytes in the tool's trace as the simulator received them", sent, received_bytes(trace_path))
        if not sent:
            raise Failure("the tool's trace holds no byte")
        with open(os.path.join(work, "korvane.out"), errors="replace") as out:
            errors = [line for line in out if line.startswith("korvane: ")]
        # COM2 is chosen twice, once by the pointer and once by an arrow key, and fails both times.
        expect("the failed opens' lines on standard error",
               errors, [f"korvane: {window.failure_tip}\n"] * 2)
    finally:
        session.stop()


def drive(window, trace, memory, image_path, args, com1, com2):
    """The steps a person takes, each checked on the window and on the adapter's side."""
    def single_window():
        window.check_running()
        found = window.visible_windows("Korvane")
        return found[0] if len(found) == 1 else None

    window.id = wait_for("the Korvane window", single_window)
    wait_for("Status: OK", lambda: window.shows(Label_Status="Status: OK"))
    expect("status tool tip of the open port", window.tip("Label_Status"), f"COM1 = {com1}")
    expect("tool tip of the chosen port item", window.tip("RadioGroup1"), f"COM1 = {com1}")
    x, y, width, height = window.geometry(window.id)
    expect("window place and client size", (x, y, width, height), (*WINDOW_AT, *CLIENT_SIZE))
    # The icon follows the window's first drawing.
    wait_for("the window drawn", window.drawn)
    wait_for("the window's icon on the X server", lambda: window.icon_sizes(window.id))
    expect("the sizes of the window's icon on the X server", sorted(window.icon_sizes(window.id)),
           [(size, size) for size in (16, 24, 32, 48, 64, 128, 256)])
    if args.screenshot:
        subprocess.run(["import", "-window", window.id, args.screenshot], env=window.env, check=True,
                       timeout=60)

    wait_for("the focus in the page field, first in the tab order", lambda: window.has_focus("Edit_Page"))

    # COM2 leads nowhere; back on COM1 the adapter answers again. Neither sends a command. Then the same by
    # the arrow keys, which choose the item they land on.
    trace.mark()
    window.click("COM2")
    wait_for("COM2 chosen and failing", lambda: window.shows(RadioGroup1="COM2", Label_Status="Status: Error"))
    window.failure_tip = window.tip("Label_Status")
    expect("status tool tip of the failed open", window.failure_tip,
           f"COM2 = {com2}: no such device; plug the adapter in and choose the port again, "
           "or set KORVANE_COM2 to its device")
    expect("tool tip of the chosen port item", window.tip("RadioGroup1"), f"COM2 = {com2}")
    window.click("COM1")
    wait_for("COM1 chosen and working", lambda: window.shows(RadioGroup1="COM1", Label_Status="Status: OK"))
    wait_for("the focus on the port group", lambda: window.has_focus("RadioGroup1"))
    window.press("Right")
    wait_for("COM2 chosen by the arrow key and failing",
             lambda: window.shows(RadioGroup1="COM2", Label_Status="Status: Error"))
    window.press("Left")
    wait_for("COM1 chosen by the arrow key and working",
             lambda: window.shows(RadioGroup1="COM1", Label_Status="Status: OK"))
    expect("focus after the arrow keys", window.focused(), "RadioGroup1")
    expect("frames of the port changes", trace.since_mark(), {})

    # Go to page $2, address $F0 from page $E, address $10: the short ways are 4 pages up, 32 addresses down.
    # Tab leads from the page field to the address field and selects its text, then on to the data field and
    # the "Go to" button, which Enter presses.
    window.type_into("Edit_Page", "$2")
    window.press("Tab")
    window.type_here("Edit_Address", "$F0")
    window.press("Tab")
    wait_for("the focus in the data field", lambda: window.has_focus("Edit_Data"))
    window.press("Tab")
    wait_for("the focus on Go to", lambda: window.has_focus("Button_GotoPageAddr"))
    trace.mark()
    window.press("Return")
    wait_for("the cursor at $2/$F0", lambda: window.shows(Label_Page="$2", Label_Address="$F0") and window.ready())
    expect("frames of the go-to", trace.since_mark(), {"start": 1, "page-up": 4, "addr-down": 32})
    expect("data read back at $2/$F0", window.controls()["Label_Data"][0], "$63")

    # Change the byte there from $63 to $5A: nine steps down, started by the keypad's Enter on the focused
    # "Change Data".
    window.type_into("Edit_Data", "$5A")
    window.press("Tab")
    window.press("Tab")
    wait_for("the focus on Change Data", lambda: window.has_focus("Button_ChangeData"))
    trace.mark()
    window.press("KP_Enter")
    wait_for("data $5A", lambda: window.shows(Label_Data="$5A") and window.ready())
    expect("frames of the data change", trace.since_mark(), {"data-down": 9})

    def confirmation():
        window.check_running()
        found = window.visible_windows("Confirm")
        return found[0] if len(found) == 1 else None

    def answer_store(key, open_key=None):
        """Opens the confirmation by a click on "Save data", or by `open_key` when that button has the focus,
        answers it with `key`, and sees the focus come back to the button."""
        trace.mark()
        if open_key is None:
            window.click("Button_SaveData")
        else:
            expect("focus before the store", window.focused(), "Button_SaveData")
            window.press(open_key)
        dialog = wait_for("the confirmation dialog", confirmation)
        dx, dy, dwidth, dheight = window.geometry(dialog)
        if abs(dx + dwidth // 2 - 512) > 1 or abs(dy + dheight // 2 - 384) > 1:
            raise Failure(f"confirmation dialog not centred: {dwidth}x{dheight} at {dx},{dy}")
        window.press(key)
        wait_for("the dialog to close", lambda: not window.visible_windows("Confirm"))
        wait_for("the focus back on Save data", lambda: window.has_focus("Button_SaveData"))

    for key, open_key in (("Escape", None), ("n", "space")):
        answer_store(key, open_key)
        wait_for(f"the refusal by {key}", lambda: window.shows(Label_Status="Not written to E2PROM"))
        expect(f"frames after {key}", trace.since_mark(), {})
        with open(image_path, "rb") as image:
            expect(f"memory image after {key}", image.read() == bytes(memory), True)

    # Each answer closes the dialog (waited for above); the adapter's side tells which it was.
    for key in ("Return", "y"):
        answer_store(key, "space")
        wait_for(f"the store by {key}", lambda: window.shows(Label_Status="Written to E2PROM"))
        wait_for(f"the store command after {key}", lambda: trace.since_mark() == {"store": 1})
    memory[TARGET_OFFSET] = 0x5A

    def stored():
        with open(image_path, "rb") as image:
            return image.read() == bytes(memory)

    wait_for("the memory image to hold $5A at $2/$F0 and nothing else changed", stored)

    window.close()
    wait_for("the window to go", lambda: window.id not in window.visible_windows("Korvane"))
    try:
        code = window.process.wait(timeout=WAIT_S)
    except subprocess.TimeoutExpired:
        raise Failure("korvane did not end after its window was closed") from None
    expect("korvane's exit code", code, 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--screenshot", help="save a PNG of the window right after it came up")
    args = parser.parse_args()
    args.korvane = os.path.abspath(args.korvane)
    args.sim = os.path.abspath(args.sim)
    if args.screenshot:
        args.screenshot = os.path.abspath(args.screenshot)

    # Stopped from outside (a test runner's limit, Ctrl-C): still stop the processes started here.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    # In memory when possible: the simulator writes its image before it answers a store, and a disk busy
    # writing back a fresh build can hold that answer past the tool's reply window.
    shm = "/dev/shm"
    work = tempfile.mkdtemp(prefix="korvane-e2e.", dir=shm if os.access(shm, os.W_OK | os.X_OK) else None)
    try:
        run(args, work)
    except Failure as failure:
        report_failure(failure, work, ("korvane.out", "sim.err", "probe.txt"))
        return 1
    subprocess.run(["rm", "-rf", work], check=False)
    print("e2e: window, ports by click and arrow key, go-to and data change by Enter, stores refused and "
          "confirmed by key with the focus back on Save data, close: all as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
