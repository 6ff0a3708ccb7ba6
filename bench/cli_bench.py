"""Times korvane-cli dumping one page against korvane-sim --pace (bytes paced at the 9600-baud wire speed).

For the default pace (one reading step per 280 ms tick, as the window) and for --pace 60 it prints: the whole
time, the time of the Go to that starts the dump, the time per cell once the reading runs (from the
simulator's trace: the start of each tick that reads a cell is its page/address query), the ratio of that to
the goal (1.03 x 280 ms at the default pace; 1.10 x the wire's time per cell at --pace 60), the peak resident
memory, and the processor time of korvane-cli as a share of the time it ran (its exchanges included, so an
upper bound for its share while it waits). Every port is a pseudo-terminal that korvane-sim serves; every
process started here is stopped here by its id.

Prints figures only ("BENCH name=... key=value" lines among them); it judges nothing.

Then the changing subcommands, counted in ticks (every tick begins with a page/address query, or is a Go
to's start command alone): `set` of one cell against the window's Go to plus its Change Data plus one tick
(the read of the old byte), and `restore` of cells spread over a page against the address-order walk between
them plus, for each cell, the window's Go to overhead, the read and the Change Data.

Usage: python3 cli_bench.py --cli PATH --sim PATH [--quick]
"""

import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

# The simulator sessions shared with the end-to-end scripts, in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import sim_session  # noqa: E402

WIRE_BYTE_MS = 10 / 9600 * 1000  # one byte at 9600 baud, 8N1
GAP_MS = 10.5  # a pause of more than 10 ms on a 1 ms counter: 10..11 ms
# One reading tick: the page/address query (2 bytes out, 2 in, 1 pause), two status/data queries (the same
# each), and one address step (4 bytes out with 3 pauses, 1 byte in).
WIRE_MS_PER_CELL = (4 + 4 + 4 + 5) * WIRE_BYTE_MS + (1 + 1 + 1 + 3) * GAP_MS
TRACE_LINE = re.compile(r"^\s*(\d+\.\d+) (in|out|frame) (\S+)")


def start_sim(sim, work, image):
    trace = os.path.join(work, "sim-trace.txt")
    process, port = sim_session.start_sim(
        sim_session.Session(work), sim, ["--pace", "--image", image, "--page", "2", "--addr", "0", "--trace", trace],
        os.path.join(work, "sim.out"), os.path.join(work, "sim.err"))
    return process, port, trace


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
            sim_session.stop_process(sim_process)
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


def count_ticks(trace, since_ms=0.0):
    """Ticks of the tool in the trace: page/address queries, and start commands sent alone."""
    ticks = 0
    with open(trace) as lines:
        for line in lines:
            match = TRACE_LINE.match(line)
            if not match or float(match.group(1)) < since_ms:
                continue
            if match.group(2) == "in" and match.group(3) == "69":
                ticks += 1
            elif match.group(2) == "frame" and match.group(3) == "FF00":
                ticks += 1
    return ticks


def last_time(trace):
    last = 0.0
    with open(trace) as lines:
        for line in lines:
            match = TRACE_LINE.match(line)
            if match:
                last = float(match.group(1))
    return last


def ring_steps(a, b, size):
    up = (b - a) % size
    return min(up, size - up)


def goto_ticks(page_from, address_from, page_to, address_to):
    """The window's Go to: the start, the page steps, the page found, the address steps, four confirmations."""
    return 1 + ring_steps(page_from, page_to, 16) + 1 + ring_steps(address_from, address_to, 256) + 4


def change_ticks(old, new):
    """The window's Change Data: one step a tick, then four confirmations."""
    return abs(new - old) + 4


def write_hex(path, cells):
    with open(path, "w") as out:
        for (page, address), value in sorted(cells.items()):
            record = [1, (page * 256 + address) >> 8, (page * 256 + address) & 0xFF, 0, value]
            out.write(":" + "".join("%02X" % b for b in record) + "%02X\n" % (-sum(record) & 0xFF))
        out.write(":00000001FF\n")


def run_changes(cli, sim):
    memory = bytes(random.Random(17).randrange(1, 250) for _ in range(4096))
    with tempfile.TemporaryDirectory(prefix="korvane-cli-bench-") as work:
        image = os.path.join(work, "image.bin")
        with open(image, "wb") as out:
            out.write(memory)
        sim_process, port, trace = start_sim(sim, work, image)
        journal = os.path.join(work, "journal.tsv")
        try:
            # set: from the cursor at 2:00 to 2:10, the byte five steps up.
            started = time.monotonic()
            subprocess.run([cli, "set", "2:10=%02X" % (memory[0x210] + 5), "--port", port, "--journal", journal],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            set_ms = (time.monotonic() - started) * 1000
            set_ticks = count_ticks(trace)
            set_goal = goto_ticks(2, 0, 2, 0x10) + change_ticks(0, 5) + 1
            after_set = last_time(trace)

            # restore: eight cells spread over page 3, each two below the file's byte.
            addresses = [0x08, 0x21, 0x40, 0x5F, 0x90, 0xA3, 0xC8, 0xF1]
            wanted = {(3, a): memory[0x300 + a] + 2 for a in addresses}
            dump = os.path.join(work, "restore.hex")
            write_hex(dump, wanted)
            started = time.monotonic()
            subprocess.run([cli, "restore", dump, "--yes", "--port", port, "--journal", journal], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            restore_ms = (time.monotonic() - started) * 1000
            restore_ticks = count_ticks(trace, after_set + 0.001)
        finally:
            sim_session.stop_process(sim_process)
    # Reading the plan: the Go to the first cell, a tick at each cell (which sends the first step on), and the
    # other steps between them in address order.
    reading = goto_ticks(2, 0x10, 3, addresses[0]) + len(addresses) + sum(
        ring_steps(a, b, 256) - 1 for a, b in zip(addresses, addresses[1:]))
    # Changing, in address order from where the reading ended: each cell's Go to from the one before, the read
    # of its old byte and its Change Data.
    changing = 0
    previous = addresses[-1]
    for address in addresses:
        changing += goto_ticks(3, previous, 3, address) + 1 + change_ticks(0, 2)
        previous = address
    restore_goal = reading + changing
    return [("set of one cell (2:00 -> 2:10, +5)", set_ticks, set_goal, set_ms),
            ("restore of 8 cells over page 3 (+2 each)", restore_ticks, restore_goal, restore_ms)]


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

    print("== korvane-cli set and restore, in ticks of 280 ms")
    print("%-44s %7s %7s %9s" % ("command", "ticks", "goal", "time s"))
    for name, ticks, goal, elapsed_ms in run_changes(args.cli, args.sim):
        print("%-44s %7d %7d %9.1f" % (name, ticks, goal, elapsed_ms / 1000))
        print("BENCH name=cli_change what=%s ticks=%d goal_ticks=%d time_ms=%.0f" % (
            name.split()[0], ticks, goal, elapsed_ms))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
