"""Times korvane-cli check against korvane-sim --pace (bytes paced at the 9600-baud wire speed): an answering
adapter (goal: at most 3 s) and a silent one (goal: at most 5 s; every reply dropped, so each exchange waits
the protocol's 200 ms reply window out). Each case runs a few times; the whole run of the program is timed,
from its start to its exit, the opening of the port and the survey of the system's ports included.

Every port is a pseudo-terminal that korvane-sim serves; KORVANE_COM1/KORVANE_COM2 name paths in the
benchmark's own folder and the lock files go to a folder of its own. Every process started here is stopped
here by its id.

Prints figures only ("BENCH name=cli_check ..." lines); it judges nothing.

Usage: python3 check_bench.py --cli PATH --sim PATH [--runs N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import sim_session  # noqa: E402

CASES = [
    # name, the simulator's options, the goal in milliseconds, the exit status check gives
    ("answering", [], 3000, 0),
    ("silent", ["--drop", "1"], 5000, 3),
]


def time_case(cli, sim, work, options, runs, env):
    session = sim_session.Session(work)
    try:
        _, port = sim_session.start_sim(session, sim, ["--pace", "--page", "2", "--addr", "0xF0", *options],
                                        os.path.join(work, "sim.out"), os.path.join(work, "sim.err"))
        times = []
        codes = set()
        for _ in range(runs):
            start = time.monotonic()
            result = subprocess.run([cli, "check", "--port", port], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env, timeout=60,
                                    check=False)
            times.append((time.monotonic() - start) * 1000)
            codes.add(result.returncode)
        return times, codes
    finally:
        session.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="korvane-check-bench.")
    locks = os.path.join(work, "locks")
    os.mkdir(locks)
    env = dict(os.environ, KORVANE_COM1=os.path.join(work, "no-com1"), KORVANE_COM2=os.path.join(work, "no-com2"),
               KORVANE_LOCK_DIR=locks)
    env.pop("KORVANE_TRACE", None)
    try:
        print("== korvane-cli check against korvane-sim --pace")
        for name, options, goal_ms, expected_code in CASES:
            times, codes = time_case(os.path.abspath(args.cli), os.path.abspath(args.sim), work, options, args.runs,
                                     env)
            print("BENCH name=cli_check case=%s runs=%d median_ms=%.0f max_ms=%.0f goal_ms=%d exit=%s "
                  "expected_exit=%d" % (name, len(times), statistics.median(times), max(times), goal_ms,
                                        ",".join(str(code) for code in sorted(codes)), expected_code))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
