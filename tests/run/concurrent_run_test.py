"""Two scripts/run sessions started at the same time on one display: both windows come up, each against its own
simulated adapter with its own memory image.

While they start, the test holds the lock of the build folder, as a build of another session would: both must
wait for it (and say so) before anything of theirs starts. Then the test lets them go. The sessions keep their
memory below a temporary XDG_STATE_HOME, so the user's own is not touched. One session sees a fake
/dev/serial/by-id folder with one adapter in it and must name it, and a fake USB device folder with a chip that
has no device node, which it must mention; the other sees empty ones.

Every process started here is stopped here, by its process id or the id of the session it leads.

Usage: /usr/bin/python3 concurrent_run_test.py (the system Python, which has the X11 module)
"""

import fcntl
import os
import re
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from korvane_e2e import Failure, Session, close_window, expect, start_xvfb, wait_for  # noqa: E402

BUILD_DIR = os.path.join(ROOT, "build", "default")
ADAPTER_LINK = "usb-Test_Serial_Adapter_A1-if00-port0"


class Run:
    """One scripts/run, leader of its own session so that everything it starts can be found and stopped."""

    def __init__(self, name, work, env):
        self.name = name
        self.out_path = os.path.join(work, f"{name}.out")
        self.probe = env["KORVANE_UI_PROBE"]
        with open(self.out_path, "wb") as out:
            self.process = subprocess.Popen([os.path.join(ROOT, "scripts", "run")], env=env, stdout=out,
                                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                            start_new_session=True)

    def output(self):
        with open(self.out_path, errors="replace") as out:
            return out.read()

    def status(self):
        try:
            with open(self.probe) as probe:
                rows = [line.rstrip("\n").split("\t") for line in probe]
        except FileNotFoundError:
            return None
        return next((row[1] for row in rows if len(row) >= 3 and row[0] == "Label_Status"), None)

    def members(self):
        """The live processes of this run's session, as {pid: argv}. A process that has ended but is not yet
        reaped (state Z or X: its parent, or the machine's first process once the parent is gone, reaps it a
        little later) is not counted: it holds nothing any more."""
        found = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat_file:
                    stat = stat_file.read()
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    argv = cmdline.read().decode(errors="replace").split("\0")[:-1]
            except OSError:
                continue  # ended while we looked
            fields = stat[stat.rindex(")") + 2:].split()
            if fields[0] in ("Z", "X"):
                continue
            if int(fields[3]) == self.process.pid:
                found[int(entry)] = argv
        return found

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def sim_image(run):
    """The --image of the one simulator running in the run's session."""
    sims = [argv for argv in run.members().values() if argv and argv[0].endswith("korvane-sim")]
    expect(f"simulators of {run.name}", len(sims), 1)
    return sims[0][sims[0].index("--image") + 1]


def visible_windows(display):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Korvane$"],
                            env=dict(os.environ, DISPLAY=display), capture_output=True, text=True, timeout=30)
    return result.stdout.split()


def run_test(work):
    xvfb = Session(work)
    runs = []
    lock = None
    try:
        display = start_xvfb(xvfb)
        state = os.path.join(work, "state")
        image = os.path.join(state, "korvane", "sim-memory.img")
        by_id = {"with-adapter": os.path.join(work, "by-id-one"), "without": os.path.join(work, "by-id-none")}
        for folder in by_id.values():
            os.mkdir(folder)
        # The USB devices listed: beside its adapter, the first session sees a chip without a device node.
        usb_devices = {"with-adapter": os.path.join(work, "usb-devices-one"),
                       "without": os.path.join(work, "usb-devices-none")}
        for folder in usb_devices.values():
            os.mkdir(folder)
        chip = os.path.join(usb_devices["with-adapter"], "1-2")
        os.mkdir(chip)
        for name, value in (("idVendor", "1a86"), ("idProduct", "7523")):
            with open(os.path.join(chip, name), "w") as ids:
                ids.write(value + "\n")
        # The adapter's device: a file stands in for it, as only the listing is read.
        with open(os.path.join(work, "ttyUSB0"), "w"):
            pass
        os.symlink(os.path.join(work, "ttyUSB0"), os.path.join(by_id["with-adapter"], ADAPTER_LINK))

        os.makedirs(BUILD_DIR, exist_ok=True)
        lock = os.open(BUILD_DIR, os.O_RDONLY)
        fcntl.flock(lock, fcntl.LOCK_EX)
        for name, folder in by_id.items():
            runtime = os.path.join(work, f"runtime-{name}")
            os.mkdir(runtime, 0o700)
            env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=os.path.join(work, "home"),
                       XDG_STATE_HOME=state, XDG_RUNTIME_DIR=runtime, KORVANE_SERIAL_BY_ID_DIR=folder,
                       KORVANE_USB_DEVICES_DIR=usb_devices[name],
                       KORVANE_UI_PROBE=os.path.join(work, f"probe-{name}.txt"))
            env.pop("KORVANE_COM1", None)
            env.pop("WAYLAND_DISPLAY", None)
            runs.append(Run(name, work, env))

        wait_for("both sessions to wait for the build",
                 lambda: all("waiting for another build in build/default" in run.output() for run in runs),
                 timeout=120)
        for run in runs:
            if "serving on" in run.output():
                raise Failure(f"{run.name} started its simulator while the build folder was locked")
        os.close(lock)
        lock = None

        for run in runs:
            wait_for(f"Status: OK in {run.name}'s window", lambda: run.status() == "Status: OK", timeout=600)
        windows = wait_for("two Korvane windows", lambda: (lambda ids: ids if len(ids) == 2 else None)(
            visible_windows(display)), timeout=60)

        images = {run.name: sim_image(run) for run in runs}
        expect("the sessions' images are different", len(set(images.values())), 2)
        keeper = [name for name, path in images.items() if path == image]
        expect("sessions using the kept image", len(keeper), 1)
        other = next(run for run in runs if run.name != keeper[0])
        temporary = images[other.name]
        ports = [re.search(r"serving on (\S+)", run.output()).group(1) for run in runs]
        expect("the sessions' ports are different", len(set(ports)), 2)
        for run in runs:
            lines = run.output().splitlines()
            if run is other:
                wanted = (f"korvane: another session is using the memory in {image}; this one works on a temporary "
                          "copy that is dropped when its window closes")
                served = f"(temporary memory in {temporary})"
            else:
                wanted = None
                served = f"(memory kept in {image})"
            if wanted is not None and wanted not in lines:
                raise Failure(f"{run.name} does not say that it uses temporary memory")
            if not any(line.startswith("korvane: simulated adapter serving on ") and line.endswith(served)
                       for line in lines):
                raise Failure(f"{run.name} does not say which memory its simulator uses ({served})")
            if run is not other and any("another session" in line for line in lines):
                raise Failure(f"{run.name} kept the image yet says another session uses it")
            hints = [line for line in lines if "USB serial adapter" in line]
            wanted_hints = ([f"korvane: a USB serial adapter is plugged in; to use it instead of the simulated one, "
                             f"start KORVANE_COM1={by_id['with-adapter']}/{ADAPTER_LINK} scripts/run",
                             "korvane: a CH340 USB serial adapter (1a86:7523, USB device 1-2) is plugged in but has "
                             "no device: no driver has taken it; sudo modprobe ch341, plug the adapter in again, and "
                             "check with journalctl -k"]
                            if run.name == "with-adapter" else [])
            expect(f"adapter lines of {run.name}", hints, wanted_hints)

        for window in windows:
            close_window(display, window)
        for run in runs:
            wait_for(f"{run.name} to end", lambda: run.process.poll() is not None, timeout=60)
            expect(f"exit status of {run.name}", run.process.returncode, 0)
            # The session's last processes may still be on their way out: wait (bounded) for it to empty.
            try:
                wait_for(f"the session of {run.name} to empty", lambda: not run.members(), timeout=10)
            except Failure:
                pass
            expect(f"processes left of {run.name}", run.members(), {})
        expect("the temporary image is gone", os.path.exists(temporary), False)
    except Failure as failure:
        for run in runs:
            failure.args = (f"{failure.args[0]}\n--- {run.name}:\n{run.output()}",)
        raise
    finally:
        if lock is not None:
            os.close(lock)
        for run in runs:
            run.stop()
        xvfb.stop()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    with tempfile.TemporaryDirectory(prefix="korvane-two-runs.") as work:
        try:
            run_test(work)
        except Failure as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
    print("two runs: both waited for the build, both windows came up, each with its own simulator and image")
    return 0


if __name__ == "__main__":
    sys.exit(main())
