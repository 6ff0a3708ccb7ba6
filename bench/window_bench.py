"""Times the real Korvane window against a bare Qt window: start to shown, and resident memory once shown.

A virtual X server (Xvfb) shows the windows; korvane-sim plays the adapter on a pseudo-terminal that
KORVANE_COM1 names, so the program never opens a real serial device. "Shown" is the moment the file that
KORVANE_UI_PROBE names first appears: the Qt back end writes it right after it has shown the main window, and
the bare window program (bench/bare_qt_window.cpp: one label, nothing else) writes it right after its show()
too. The bare window is also timed with --text-measured, which measures its label's text before show(): that
is when a window that sizes its controls to their texts (korvane does) sets up the font system and opens its
font, which the bare window does only at its first paint, after the probe. Its ratio says how much of the
difference is that. Processor time to shown is what the program's threads had run by then (/proc/<pid>/task/*/schedstat):
less swayed by a busy host than the time on the clock (threads that have ended by then are not counted).
"Drawn" is the moment the probe first holds the line "(drawn)<TAB>1", which both programs write right after
their window's first paint has been flushed to the X server: what a person sees, with every program's font
set-up and first paint in it, wherever each program does them. Memory is VmRSS (and the peak, VmHWM) from /proc/<pid>/status, read a second after the window was shown.

The programs take turns, start after start, in every round, so that all meet the same load; the ratio
of korvane's median to the bare window's is the figure the goal is set in (ratio_to_bare_qt). Each round
prints its own figures and the last lines take all rounds together.

Prints figures only ("BENCH name=... key=value" lines among them); it judges nothing. Every process started
here is stopped here, by its process id, whatever the outcome.

Other builds of korvane can take their turns in the same run (--also NAME=PATH, e.g. the build before a
change), each printed with its ratios; the BENCH lines are those of --korvane.

Usage: python3 window_bench.py --korvane PATH --bare PATH --sim PATH [--also NAME=PATH]... [--runs N]
           [--rounds N]
"""

import argparse
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

# The simulator sessions shared with the end-to-end scripts, in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from sim_session import Session, start_sim as start_sim_in, stop_process  # noqa: E402


def start_xvfb(processes, work):
    read_end, write_end = os.pipe()
    log = open(os.path.join(work, "xvfb.log"), "wb")
    processes.start("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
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


def start_sim(processes, sim, work, index):
    return start_sim_in(processes, sim, ["--pace", "--page", "0xE", "--addr", "0x10"],
                        os.path.join(work, f"sim-{index}.out"), os.path.join(work, f"sim-{index}.err"))


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def cpu_ms(pid):
    """Processor time the process has had so far, all its threads together (from schedstat, in ns)."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                total += int(schedstat.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return total / 1e6


# How long after "shown" the probe's drawn line is waited for; builds from before that line never write it.
DRAWN_WAIT_S = 3.0


def probe_says_drawn(probe):
    try:
        with open(probe) as lines:
            return any(line.rstrip("\n") == "(drawn)\t1" for line in lines)
    except FileNotFoundError:
        return False


def one_run(processes, argv, sim, display, work, index):
    sim_process, port = start_sim(processes, sim, work, index)
    probe = os.path.join(work, f"probe-{index}.txt")
    env = dict(os.environ, DISPLAY=display, KORVANE_UI_PROBE=probe, KORVANE_COM1=port, QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    started = time.monotonic()
    program = processes.start("program", argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(work, f"program-{index}.err"), "wb"))
    shown = drawn = None
    cpu = drawn_cpu = -1.0
    while time.monotonic() - started < 30:
        if shown is None and os.path.exists(probe):
            shown = time.monotonic()
            cpu = cpu_ms(program.pid)
        if shown is not None and probe_says_drawn(probe):
            drawn = time.monotonic()
            drawn_cpu = cpu_ms(program.pid)
            break
        if shown is not None and time.monotonic() - shown > DRAWN_WAIT_S:
            break  # a build that does not say when it was drawn
        if program.poll() is not None:
            break
        time.sleep(0.0005)
    rss = hwm = -1
    if shown is not None:
        time.sleep(1.0)
        if program.poll() is None:
            rss = status_kb(program.pid, "VmRSS")
            hwm = status_kb(program.pid, "VmHWM")
    stop_process(program)
    stop_process(sim_process)
    if shown is None:
        raise RuntimeError(f"{argv}: the window was not shown (exit code {program.returncode})")
    drawn_ms = (drawn - started) * 1000.0 if drawn is not None else None
    return (shown - started) * 1000.0, rss / 1024.0, hwm / 1024.0, cpu, drawn_ms, drawn_cpu


class Figures:
    """The starts of one program."""

    def __init__(self, name):
        self.name = name
        self.shown = []
        self.rss = []
        self.hwm = []
        self.cpu = []
        self.drawn = []
        self.drawn_cpu = []

    def add(self, result):
        self.shown.append(result[0])
        self.rss.append(result[1])
        self.hwm.append(result[2])
        self.cpu.append(result[3])
        self.drawn.append(result[4])
        self.drawn_cpu.append(result[5])

    def results(self):
        return zip(self.shown, self.rss, self.hwm, self.cpu, self.drawn, self.drawn_cpu)

    def says_drawn(self):
        return all(value is not None for value in self.drawn)

    def median_drawn(self):
        return statistics.median(self.drawn)

    def median_drawn_cpu(self):
        return statistics.median(self.drawn_cpu)

    def median_shown(self):
        return statistics.median(self.shown)

    def median_cpu(self):
        return statistics.median(self.cpu)

    def median_rss(self):
        return statistics.median(self.rss)

    def print(self, heading):
        print(f"  {heading}: start to shown (ms): " + " ".join(f"{v:.1f}" for v in self.shown))
        print(f"    median {self.median_shown():.1f} ms, min {min(self.shown):.1f}, max {max(self.shown):.1f}; "
              f"processor time to shown: median {self.median_cpu():.1f} ms; "
              f"resident memory once shown: median {self.median_rss():.1f} MiB (peak {max(self.hwm):.1f} MiB)")
        if not self.says_drawn():
            print("    (this build does not say when its window was first drawn)")
            return
        print(f"    start to first drawn (ms): median {self.median_drawn():.1f}, min {min(self.drawn):.1f}, "
              f"max {max(self.drawn):.1f}; processor time to drawn: median {self.median_drawn_cpu():.1f} ms")


def print_comparison(label, korvane, bare, bare_name="bare Qt window"):
    ratio = korvane.median_shown() / bare.median_shown()
    extra_rss = korvane.median_rss() - bare.median_rss()
    print(f"  {label}: korvane {korvane.median_shown():.1f} ms, {bare_name} {bare.median_shown():.1f} ms, "
          f"ratio {ratio:.3f}; processor time {korvane.median_cpu():.1f} against {bare.median_cpu():.1f} ms "
          f"(ratio {korvane.median_cpu() / bare.median_cpu():.3f}); memory {korvane.median_rss():.1f} against "
          f"{bare.median_rss():.1f} MiB ({extra_rss:+.1f} MiB)")
    if not (korvane.says_drawn() and bare.says_drawn()):
        return ratio, extra_rss
    print(f"  {label}, to first drawn: korvane {korvane.median_drawn():.1f} ms, {bare_name} "
          f"{bare.median_drawn():.1f} ms, ratio {korvane.median_drawn() / bare.median_drawn():.3f}; processor time "
          f"{korvane.median_drawn_cpu():.1f} against {bare.median_drawn_cpu():.1f} ms "
          f"(ratio {korvane.median_drawn_cpu() / bare.median_drawn_cpu():.3f})")
    return ratio, extra_rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                        help="another build of korvane, timed in the same turns")
    parser.add_argument("--bare", required=True, help="the bare Qt window program (korvane-bare-window)")
    parser.add_argument("--sim", required=True)
    parser.add_argument("--runs", type=int, default=7, help="starts of each program in a round")
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()

    programs = [("korvane", [args.korvane]), ("bare", [args.bare]), ("measured", [args.bare, "--text-measured"])]
    titles = {"korvane": "korvane", "bare": "bare Qt window", "measured": "bare Qt window, text measured"}
    others = []
    for also in args.also:
        name, _, path = also.partition("=")
        if not path:
            parser.error(f"--also {also}: give NAME=PATH")
        others.append(f"korvane {name}")
        programs.append((others[-1], [path]))
        titles[others[-1]] = others[-1]
    rounds = []
    processes = Session()
    try:
        with tempfile.TemporaryDirectory(prefix="korvane-bench-") as work:
            display = start_xvfb(processes, work)
            index = 0
            for round_index in range(args.rounds):
                figures = {name: Figures(name) for name, _ in programs}
                for run in range(args.runs):
                    # Turn about, and the other one first every other start.
                    order = programs if (run + round_index) % 2 == 0 else list(reversed(programs))
                    for name, argv in order:
                        figures[name].add(one_run(processes, argv, args.sim, display, work, index))
                        index += 1
                rounds.append(figures)
            processes.stop()
    finally:
        processes.stop()

    print(f"\nThe window under Xvfb against a bare Qt window: {args.rounds} rounds of {args.runs} starts each, "
          "taking turns (the first start of the first round is a cold one)")
    ratios = []
    for number, figures in enumerate(rounds, 1):
        print(f" round {number}")
        for name, _ in programs:
            figures[name].print(titles[name])
        ratio, _ = print_comparison(f"round {number}", figures["korvane"], figures["bare"])
        ratios.append(ratio)
        for other in others:
            print_comparison(f"round {number}, {other}", figures[other], figures["bare"])
    whole = {name: Figures(name) for name, _ in programs}
    for figures in rounds:
        for name, _ in programs:
            for result in figures[name].results():
                whole[name].add(result)
    korvane, bare, measured = whole["korvane"], whole["bare"], whole["measured"]
    ratio, extra_rss = print_comparison("all rounds", korvane, bare)
    measured_ratio, _ = print_comparison("all rounds", korvane, measured, titles["measured"])
    for other in others:
        print_comparison(f"all rounds, {other}", whole[other], bare)
        print_comparison(f"all rounds, {other}", whole[other], measured, titles["measured"])
    runs = len(korvane.shown)
    print(f"BENCH name=window_shown runs={runs} median_ms={korvane.median_shown():.1f} "
          f"min_ms={min(korvane.shown):.1f} max_ms={max(korvane.shown):.1f} first_ms={korvane.shown[0]:.1f}")
    print(f"BENCH name=bare_qt_window_shown runs={runs} median_ms={bare.median_shown():.1f} "
          f"min_ms={min(bare.shown):.1f} max_ms={max(bare.shown):.1f} first_ms={bare.shown[0]:.1f}")
    print(f"BENCH name=bare_qt_window_text_measured_shown runs={runs} median_ms={measured.median_shown():.1f} "
          f"min_ms={min(measured.shown):.1f} max_ms={max(measured.shown):.1f}")
    print(f"BENCH name=window_start ratio_to_bare_qt={ratio:.3f} round_ratios="
          + ",".join(f"{r:.3f}" for r in ratios) + f" ratio_to_bare_qt_text_measured={measured_ratio:.3f}")
    print(f"BENCH name=window_cpu runs={runs} median_ms={korvane.median_cpu():.1f} "
          f"bare_median_ms={bare.median_cpu():.1f} ratio_to_bare_qt={korvane.median_cpu() / bare.median_cpu():.3f} "
          f"text_measured_median_ms={measured.median_cpu():.1f}")
    print(f"BENCH name=window_drawn runs={runs} median_ms={korvane.median_drawn():.1f} "
          f"bare_median_ms={bare.median_drawn():.1f} "
          f"ratio_to_bare_qt={korvane.median_drawn() / bare.median_drawn():.3f} "
          f"cpu_median_ms={korvane.median_drawn_cpu():.1f} bare_cpu_median_ms={bare.median_drawn_cpu():.1f} "
          f"cpu_ratio_to_bare_qt={korvane.median_drawn_cpu() / bare.median_drawn_cpu():.3f}")
    print(f"BENCH name=window_rss runs={runs} median_mib={korvane.median_rss():.1f} "
          f"max_mib={max(korvane.rss):.1f} peak_hwm_mib={max(korvane.hwm):.1f} "
          f"bare_median_mib={bare.median_rss():.1f} extra_mib={extra_rss:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
