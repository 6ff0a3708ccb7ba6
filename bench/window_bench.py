"""Times the real Korvane window: start to shown, and resident memory once shown.

A virtual X server (Xvfb) shows the window; korvane-sim plays the adapter on a pseudo-terminal that
KORVANE_COM1 names, so the program never opens a real serial device. "Shown" is the moment the file that
KORVANE_UI_PROBE names first appears: the Qt back end writes it right after it has shown the main window.
Memory is VmRSS (and the peak, VmHWM) from /proc/<pid>/status, read a second after the window was shown.

Prints figures only ("BENCH name=... key=value" lines among them); it judges nothing. Every process started
here is stopped here, by its process id, whatever the outcome.

Usage: python3 window_bench.py --korvane PATH --sim PATH [--runs N]
"""

import argparse
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time


class Processes:
    def __init__(self):
        self.started = []

    def start(self, argv, **kwargs):
        process = subprocess.Popen(argv, **kwargs)
        self.started.append(process)
        return process

    def stop(self, process):
        if process.poll() is None:
            try:
                os.kill(process.pid, signal.SIGTERM)
                process.wait(timeout=10)
            except ProcessLookupError:
                pass
            except subprocess.TimeoutExpired:
                os.kill(process.pid, signal.SIGKILL)
                process.wait()

    def stop_all(self):
        for process in reversed(self.started):
            self.stop(process)


def start_xvfb(processes, work):
    read_end, write_end = os.pipe()
    log = open(os.path.join(work, "xvfb.log"), "wb")
    processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                     "-noreset"], pass_fds=(write_end,), stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    os.close(write_end)
    text = b""
    deadline = time.monotonic() + 30
    while not text.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            raise RuntimeError("Xvfb named no display")
        chunk = os.read(read_end, 64)
        if not chunk:
            raise RuntimeError("Xvfb ended before naming a display")
        text += chunk
    os.close(read_end)
    return ":" + text.decode().strip()


def start_sim(processes, sim):
    process = processes.start([sim, "--pace", "--page", "0xE", "--addr", "0x10"], stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL)
    line = process.stdout.readline().decode()
    prefix = "korvane-sim: serving on "
    if not line.startswith(prefix):
        raise RuntimeError(f"korvane-sim did not start: {line!r}")
    return process, line[len(prefix):].strip()


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def one_run(processes, korvane, sim, display, work, index):
    sim_process, port = start_sim(processes, sim)
    probe = os.path.join(work, f"probe-{index}.txt")
    env = dict(os.environ, DISPLAY=display, KORVANE_UI_PROBE=probe, KORVANE_COM1=port, QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    started = time.monotonic()
    program = processes.start([korvane], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(work, f"korvane-{index}.err"), "wb"))
    shown = None
    while time.monotonic() - started < 30:
        if os.path.exists(probe):
            shown = time.monotonic()
            break
        if program.poll() is not None:
            break
        time.sleep(0.0005)
    rss = hwm = -1
    if shown is not None:
        time.sleep(1.0)
        if program.poll() is None:
            rss = status_kb(program.pid, "VmRSS")
            hwm = status_kb(program.pid, "VmHWM")
    processes.stop(program)
    processes.stop(sim_process)
    if shown is None:
        raise RuntimeError(f"the window was not shown (exit code {program.returncode})")
    return (shown - started) * 1000.0, rss / 1024.0, hwm / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    processes = Processes()
    try:
        with tempfile.TemporaryDirectory(prefix="korvane-bench-") as work:
            display = start_xvfb(processes, work)
            results = [one_run(processes, args.korvane, args.sim, display, work, i) for i in range(args.runs)]
            processes.stop_all()
    finally:
        processes.stop_all()

    shown = [r[0] for r in results]
    rss = [r[1] for r in results]
    hwm = [r[2] for r in results]
    print(f"\nThe window under Xvfb, {args.runs} starts (the first one is a cold start)")
    print("  start to shown (ms): " + " ".join(f"{v:.1f}" for v in shown))
    print(f"  start to shown: median {statistics.median(shown):.1f} ms, min {min(shown):.1f}, "
          f"max {max(shown):.1f}")
    print(f"  resident memory once shown: median {statistics.median(rss):.1f} MiB (peak {max(hwm):.1f} MiB)")
    print(f"BENCH name=window_shown runs={args.runs} median_ms={statistics.median(shown):.1f} "
          f"min_ms={min(shown):.1f} max_ms={max(shown):.1f} first_ms={shown[0]:.1f}")
    print(f"BENCH name=window_rss runs={args.runs} median_mib={statistics.median(rss):.1f} "
          f"max_mib={max(rss):.1f} peak_hwm_mib={max(hwm):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
