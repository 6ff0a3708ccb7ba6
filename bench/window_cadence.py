"""Measures the poll tick cadence of the real Korvane window: a long "Go to Page/Addr" under Xvfb against
korvane-sim, with the tick starts taken from the simulator's trace.

Every tick begins with exactly one page/address query (0x69), so the times at which the simulator received
those bytes are the tick starts, give or take the pseudo-terminal's delivery. The run goes from page $E
address $10 to page $6 address $90: 8 page steps and 128 address steps, about 142 ticks.

Prints figures only ("BENCH name=... key=value" lines among them); it judges nothing. Every process started
here is stopped here, by its process id, whatever the outcome.

Usage: python3 window_cadence.py --korvane PATH --sim PATH
"""

import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from korvane_e2e import Failure, Session, start_sim, start_window, start_xvfb, wait_for  # noqa: E402

TICK_MS = 280.0


def tick_starts(trace_path):
    with open(trace_path) as trace:
        return [float(fields[0]) for fields in (line.split() for line in trace)
                if len(fields) == 3 and fields[1] == "in" and fields[2] == "69"]


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def measure(args, work):
    session = Session(work)
    try:
        display = start_xvfb(session)
        trace_path = os.path.join(work, "trace.log")
        port = start_sim(session, args.sim, os.path.join(work, "mem.img"), trace_path)
        window = start_window(session, args.korvane, display, KORVANE_COM1=port)
        window.id = wait_for("the Korvane window", lambda: (window.visible_windows("Korvane") or [None])[0])
        wait_for("Status: OK", lambda: window.shows(Label_Status="Status: OK"))
        window.type_into("Edit_Page", "$6")
        window.type_into("Edit_Address", "$90")
        window.click("Button_GotoPageAddr")
        wait_for("the operation to start", lambda: not window.ready())
        wait_for("the operation to complete", window.ready, timeout=300)
        return tick_starts(trace_path)
    finally:
        session.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="korvane-cadence.") as work:
        try:
            starts = measure(args, work)
        except Failure as failure:
            print(f"window cadence: not measured: {failure}", file=sys.stderr)
            return 1
    intervals = [later - earlier for earlier, later in zip(starts, starts[1:])]
    if not intervals:
        print("window cadence: no ticks seen", file=sys.stderr)
        return 1
    deviations = [abs(interval - TICK_MS) for interval in intervals]
    median = statistics.median(intervals)
    p99 = percentile(deviations, 0.99)
    print("Tick cadence of the real window (Qt timer), from the simulator's trace")
    print(f"  ticks {len(starts)}, interval median {median:.3f} ms, min {min(intervals):.3f}, "
          f"max {max(intervals):.3f}")
    print(f"  deviation from {TICK_MS:.0f} ms: median {statistics.median(deviations):.3f} ms, p99 {p99:.3f} ms")
    print(f"BENCH name=window_tick_cadence ticks={len(starts)} interval_median_ms={median:.3f} "
          f"median_deviation_ms={abs(median - TICK_MS):.3f} p99_deviation_ms={p99:.3f} "
          f"max_interval_ms={max(intervals):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
