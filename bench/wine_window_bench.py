"""Times korvane.exe's window under Wine against a bare Win32 window built the same way: start to shown, and
resident memory once shown.

Both programs are cross-built with the project's Windows toolchain (bench/bare_win32_window.cpp is the bare
one: one static text in a top-level window). They take turns in one Wine session on a virtual X server. COM1
of the Wine prefix leads to korvane-sim on a pseudo-terminal, set up and checked by the end-to-end tests'
helpers: the prefix's session starts where none of the machine's serial devices can be seen, and every start
is preceded by the guard, which refuses unless each COM port of the prefix is a pseudo-terminal or nothing.

"Shown" is the moment the file that KORVANE_UI_PROBE names first appears: each program writes it right after
ShowWindow and UpdateWindow. The time runs from starting `wine PROGRAM.exe`, so Wine's own start is in both
figures. Memory is VmRSS of the program's process (the one Wine runs it in), a second after it was shown.

Prints figures only ("BENCH name=... key=value" lines among them); it judges nothing. Every process started
here is stopped here by its process id, and the prefix's Wine server at the end.

Usage: python3 wine_window_bench.py --korvane korvane.exe --bare korvane-bare-window.exe --sim korvane-sim
           --wine-dir DIR [--runs N] [--rounds N]
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import wine_ports  # noqa: E402
from korvane_e2e import Session, start_xvfb, wait_for  # noqa: E402
from windows_e2e import prepare_wine, serve_port, wine_env, wine_quiet  # noqa: E402


def status_kb(pid, field):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return -1


def descendants(pid):
    """`pid` and every process below it, from the parent ids in /proc: only processes this script started."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, pending = [], [pid]
    while pending:
        current = pending.pop()
        found.append(current)
        pending.extend(children.get(current, []))
    return found


def program_pids(process, exe):
    """Among the processes below the `wine` process this script started (itself included), those whose
    command line names `exe`: the one Wine runs the program in."""
    name = os.path.basename(exe).lower()
    found = []
    for pid in descendants(process.pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                argv = cmdline.read().split(b"\0")
        except OSError:
            continue
        if any(os.path.basename(arg.decode(errors="replace").replace("\\", "/")).lower() == name for arg in argv):
            found.append(pid)
    return found


def stop_pid(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def one_run(session, env, exe, work, index):
    probe = os.path.join(work, f"probe-{index}.txt")
    run_env = dict(env, KORVANE_UI_PROBE=probe)
    wine_ports.refuse_real_ports(env["WINEPREFIX"])
    log = open(os.path.join(work, f"program-{index}.log"), "wb")
    started = time.monotonic()
    process = session.start(os.path.basename(exe), ["wine", exe], env=run_env, stdin=subprocess.DEVNULL,
                            stdout=log, stderr=log)
    shown = None
    while time.monotonic() - started < 120:
        if os.path.exists(probe):
            shown = time.monotonic()
            break
        if process.poll() is not None:
            break
        time.sleep(0.0005)
    rss = -1
    pids = program_pids(process, exe)
    if shown is not None:
        time.sleep(1.0)
        rss = max((status_kb(pid, "VmRSS") for pid in pids), default=-1)
    for pid in pids:
        stop_pid(pid)
    if process.poll() is None:
        stop_pid(process.pid)
        process.wait(timeout=30)
    if shown is None:
        raise RuntimeError(f"{exe}: the window was not shown (exit code {process.returncode})")
    return (shown - started) * 1000.0, rss / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--wine-dir", required=True)
    parser.add_argument("--runs", type=int, default=7, help="starts of each program in a round")
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()

    programs = [("korvane", os.path.abspath(args.korvane)), ("bare", os.path.abspath(args.bare))]
    rounds = []
    with tempfile.TemporaryDirectory(prefix="korvane-wine-bench.") as work:
        session = Session(work)
        env = None
        try:
            display = start_xvfb(session)
            env = wine_env(os.path.abspath(args.wine_dir), display)
            com1_link = os.path.join(os.path.abspath(args.wine_dir), "bench-com1")
            prepare_wine(env, {"COM9": com1_link})
            serve_port(session, args.sim, com1_link, work)
            env = dict(env, KORVANE_COM1="COM9")
            # Not timed: Wine's first program of a session starts its own services.
            one_run(session, env, programs[1][1], work, "warm-up")
            index = 0
            for round_index in range(args.rounds):
                figures = {name: ([], []) for name, _ in programs}
                for run in range(args.runs):
                    order = programs if (run + round_index) % 2 == 0 else list(reversed(programs))
                    for name, exe in order:
                        shown, rss = one_run(session, env, exe, work, index)
                        figures[name][0].append(shown)
                        figures[name][1].append(rss)
                        index += 1
                rounds.append(figures)
        finally:
            session.stop()
            if env is not None:
                wine_quiet(env, "wineserver", "-k")

    print(f"\nkorvane.exe under Wine against a bare Win32 window: {args.rounds} rounds of {args.runs} starts "
          "each, taking turns, after one start that is not counted")
    ratios = []
    for number, figures in enumerate(rounds, 1):
        for name, label in (("korvane", "korvane.exe"), ("bare", "bare Win32 window")):
            shown, rss = figures[name]
            print(f"  round {number}, {label}: start to shown (ms): " + " ".join(f"{v:.1f}" for v in shown))
            print(f"    median {statistics.median(shown):.1f} ms, min {min(shown):.1f}, max {max(shown):.1f}; "
                  f"resident memory once shown: median {statistics.median(rss):.1f} MiB")
        ratio = statistics.median(figures["korvane"][0]) / statistics.median(figures["bare"][0])
        ratios.append(ratio)
        print(f"  round {number}: ratio {ratio:.3f}")
    shown_k = [v for figures in rounds for v in figures["korvane"][0]]
    shown_b = [v for figures in rounds for v in figures["bare"][0]]
    rss_k = [v for figures in rounds for v in figures["korvane"][1]]
    rss_b = [v for figures in rounds for v in figures["bare"][1]]
    ratio = statistics.median(shown_k) / statistics.median(shown_b)
    print(f"  all rounds: korvane.exe {statistics.median(shown_k):.1f} ms, bare Win32 window "
          f"{statistics.median(shown_b):.1f} ms, ratio {ratio:.3f}; memory {statistics.median(rss_k):.1f} "
          f"against {statistics.median(rss_b):.1f} MiB")
    print(f"BENCH name=wine_window_shown runs={len(shown_k)} median_ms={statistics.median(shown_k):.1f} "
          f"min_ms={min(shown_k):.1f} max_ms={max(shown_k):.1f}")
    print(f"BENCH name=wine_bare_window_shown runs={len(shown_b)} median_ms={statistics.median(shown_b):.1f} "
          f"min_ms={min(shown_b):.1f} max_ms={max(shown_b):.1f}")
    print(f"BENCH name=wine_window_start ratio_to_bare_win32={ratio:.3f} round_ratios="
          + ",".join(f"{r:.3f}" for r in ratios))
    print(f"BENCH name=wine_window_rss median_mib={statistics.median(rss_k):.1f} "
          f"bare_median_mib={statistics.median(rss_b):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
