"""Times korvane-cli dumping one page against korvane-sim --pace (bytes paced at the 9600-baud wire speed).

For the default pace (one reading step per 280 ms tick, as the window) and for --pace 60 it prints: the whole
time, the time of the Go to that starts the dump, the time per cell once the reading runs (from the
simulator's trace: the start of each tick that reads a cell is its page/address query), the ratio of that to
the goal (1.03 x 280 ms at the default pace; 1.10 x the wire's time per cell at --pace 60), the peak resident
memory, and the processor time of korvane-cli as a share of the time it ran (its exchanges included, so an
upper bound for its share while it waits). Every port is a pseudo-terminal that korvane-sim serves; every
process started here is stopped here by its id.

Prints figures only ("BENCH name=... key=value" lines among them); it judges nothing.

Usage: python3 cli_bench.py --cli PATH --sim PATH [--quick]
"""

import argparse
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

WIRE_BYTE_MS = 10 / 9600 * 1000  # one byte at 9600 baud, 8N1
GAP_MS = 10.5  # a pause of more than 10 ms on a 1 ms counter: 10..11 ms
# One reading tick: the page/address query (2 bytes out, 2 in, 1 pause), two status/data queries (the same
# each), and one address step (4 bytes out with 3 pauses, 1 byte in).
WIRE_MS_PER_CELL = (4 + 4 + 4 + 5) * WIRE_BYTE_MS + (1 + 1 + 1 + 3) * GAP_MS
TRACE_LINE = re.compile(r"^\s*(\d+\.\d+) (in|out|frame) (\S+)")


def start_sim(sim, work, image):
    trace = os.path.join(work, "sim-trace.txt")
    process = subprocess.Popen(
        [sim, "--pace", "--image", image, "--page", "2", "--addr", "0", "--trace", trace],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()
    match = re.search(r"serving on (\S+)", line)
    if not match:
        stop(process)
        raise RuntimeError("korvane-sim did not name its port: %r" % line)
    return process, match.group(1), trace


def stop(process):
    if process.poll() is None:
        os.kill(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.kill(process.pid, signal.SIGKILL)
            process.wait()


def peak_resident_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def reading_tick_starts(trace):
    """Times (ms) at which the ticks that read a cell began: a page/address query followed by two data
    queries before the next page/address query."""
    starts = []
    tick_start = None
    data_queries = 0
    with open(trace) as lines:
        for line in lines:
            match = TRACE_LINE.match(line)
            if not match or match.group(2) != "in":
                continue
            at, byte = float(match.group(1)), match.group(3)
            if byte == "69":
                if tick_start is not None and data_queries == 2:
                    starts.append(tick_start)
                tick_start, data_queries = at, 0
            elif byte == "6A":
                data_queries += 1
    if tick_start is not None and data_queries == 2:
        starts.append(tick_start)
    return starts


def run(cli, sim, pace):
    with tempfile.TemporaryDirectory(prefix="korvane-cli-bench-") as work:
        image = os.path.join(work, "image.bin")
        with open(image, "wb") as out:
            out.write(bytes(random.Random(16).randrange(256) for _ in range(4096)))
        sim_process, port, trace = start_sim(sim, work, image)
        try:
            argv = [cli, "dump", "--pages", "2", "--port", port, "-o", os.path.join(work, "page2.hex")]
            if pace:
                argv += ["--pace", str(pace)]
            started = time.monotonic()
            process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            # The peak resident memory from /proc while it runs: the rusage of a child also counts what the
            # process was before it started korvane-cli (a copy of this Python), which says nothing of it.
            peak_kib = 0
            while True:
                pid, status, usage = os.wait4(process.pid, os.WNOHANG)
                if pid == process.pid:
                    break
                peak_kib = max(peak_kib, peak_resident_kib(process.pid))
                time.sleep(0.2)
            elapsed_ms = (time.monotonic() - started) * 1000
            process.returncode = os.waitstatus_to_exitcode(status)
            if process.returncode != 0:
                raise RuntimeError("korvane-cli exited with %d: %s" % (process.returncode, process.stderr.read()))
        finally:
            stop(sim_process)
        starts = reading_tick_starts(trace)
    if len(starts) != 256:
        raise RuntimeError("expected 256 reading ticks in the trace, found %d" % len(starts))
    intervals = [b - a for a, b in zip(starts, starts[1:])]
    per_cell = (starts[-1] - starts[0]) / (len(starts) - 1)
    cpu_ms = (usage.ru_utime + usage.ru_stime) * 1000
    return {
        "total_ms": elapsed_ms,
        "per_cell_ms": per_cell,
        "per_cell_median_ms": statistics.median(intervals),
        "per_cell_max_ms": max(intervals),
        # Everything but the reading ticks: the program's start, the Go to, the page turn and the end.
        "navigation_ms": elapsed_ms - per_cell * 256,
        "rss_mib": peak_kib / 1024,
        "cpu_percent": 100 * cpu_ms / elapsed_ms,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--quick", action="store_true", help="only --pace 60 (the default pace takes 75 s)")
    args = parser.parse_args()

    cases = [("pace 60", 60, 1.10 * WIRE_MS_PER_CELL)]
    if not args.quick:
        cases.insert(0, ("default pace (280 ms)", None, 1.03 * 280))
    print("== korvane-cli dump of one page (256 cells) against korvane-sim --pace")
    print("wire time per cell (17 bytes at 9600 baud, 6 pauses): %.1f ms" % WIRE_MS_PER_CELL)
    print("%-22s %9s %9s %9s %9s %9s %9s %8s %6s" % ("pace", "total s", "nav ms", "ms/cell", "median",
                                                    "max", "goal", "ratio", "RSS MiB"))
    for name, pace, goal in cases:
        figures = run(args.cli, args.sim, pace)
        print("%-22s %9.1f %9.0f %9.1f %9.1f %9.1f %9.1f %8.3f %6.1f  cpu %.2f%%" % (
            name, figures["total_ms"] / 1000, figures["navigation_ms"], figures["per_cell_ms"],
            figures["per_cell_median_ms"], figures["per_cell_max_ms"], goal, figures["per_cell_ms"] / goal,
            figures["rss_mib"], figures["cpu_percent"]))
        print("BENCH name=cli_dump_page pace=%s total_ms=%.0f navigation_ms=%.0f per_cell_ms=%.2f "
              "goal_ms=%.2f ratio=%.3f rss_mib=%.2f cpu_percent=%.2f" % (
                  pace or 280, figures["total_ms"], figures["navigation_ms"], figures["per_cell_ms"], goal,
                  figures["per_cell_ms"] / goal, figures["rss_mib"], figures["cpu_percent"]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
