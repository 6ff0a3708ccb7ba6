"""korvane-cli check against korvane-sim on a pseudo-terminal, one simulated adapter for each case.

An answering adapter gives exit status 0 and the values under its cursor, as text and as JSON. An adapter that
is silent, echoes every byte, answers at another speed, answers the page/address queries only, refuses the
start command or answers a status that is not $F0/$F1 gives exit status 3, the verdict that names the case, and
that case's reason as the last line on standard error. A device that is not there stops at its step. Over all
the runs the only command frame that goes out is the start command: the check changes nothing.

Every run names its port; KORVANE_COM1 and KORVANE_COM2 name paths in the test's own folder, and the ports'
lock files go to a folder of the test's own (KORVANE_LOCK_DIR). Every process started here is stopped here, by
its process id, whatever the outcome.

Usage: python3 check_sim_test.py --cli PATH --sim PATH
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_sim_test import Programs, expect, run_test  # noqa: E402
from sim_session import Failure, Session, start_sim  # noqa: E402

PASS, FAIL, NOT_APPLICABLE = "\u2713 ", "\u2717 ", "\u2013 "
STEPS = ["name", "device", "permission", "not-held", "line", "modem-lines", "low-latency", "start-command",
         "page-address", "data"]

# Each adapter the simulator plays: its options, the verdict, the start of the reason on the last line, and the
# steps of the adapter (start command, page/address, data) that pass.
CASES = [
    ("silent", ["--silent"], "silent", "nothing came back from the adapter", []),
    ("echoing", ["--echo"], "echo",
     "exactly the bytes sent came back and nothing else: an echoing cable or a loop-back plug", []),
    ("at another speed", ["--wrong-speed"], "wrong-speed",
     "the adapter seems to send at another speed than 9600 baud, or the line is noisy", []),
    ("page/address queries only", ["--answer-only", "page-address"], "some-queries",
     "a loose contact or a weak adapter: the start command answered 0 of 1, page/address queries 4 of 4, data "
     "queries 0 of 4", ["page-address"]),
    ("refusing the start command", ["--refuse-ack", "1"], "refused",
     "the adapter answers, but refused the start command (acknowledgement $00, not $01)", ["page-address", "data"]),
    ("a status that is not $F0/$F1", ["--status", "0x00"], "refused",
     "the adapter answers, but the device's status is $00, not $F0 or $F1", ["start-command", "page-address"]),
]


class Simulators:
    """korvane-sim with the cursor at $2/$F0 over memory filled with $5A, one at a time, each with its own
    trace."""

    def __init__(self, programs, session):
        self.programs = programs
        self.session = session
        self.count = 0
        self.traces = []

    def start(self, options):
        self.count += 1
        trace = os.path.join(self.programs.work, f"trace-{self.count}.log")
        self.traces.append(trace)
        work = self.programs.work
        return start_sim(self.session, self.programs.args.sim,
                         ["--page", "2", "--addr", "0xF0", "--fill", "0x5A", "--trace", trace, *options],
                         os.path.join(work, "sim.out"), os.path.join(work, "sim.err"), cwd=work)


def step_lines(out):
    """The step lines of check's text: (mark, the rest), reason and remedy lines left out."""
    return [(line[:2], line[2:]) for line in out.splitlines() if line[:2] in (PASS, FAIL, NOT_APPLICABLE)]


def check_answering(programs, sims):
    sim, port = sims.start([])
    code, out, err = programs.cli("check", "--port", port)
    expect(f"check of an answering adapter: exit status (standard error: {err!r})", code, 0)
    expect("its standard error", err, "")
    lines = out.splitlines()
    expect("its last line", lines[-1], f"the adapter answers on {port}: page $2, address $F0, status $F0, data $5A")
    marks = [mark for mark, _ in step_lines(out)]
    expect("its steps: none failed", FAIL in marks, False)
    expect("its steps' count", len(marks), len(STEPS))
    expect("the lines that are not steps", [line for line in lines if line[:2] not in (PASS, NOT_APPLICABLE)],
           [lines[-1]])

    code, out, err = programs.cli("check", "--port", port, "--json")
    expect(f"check --json of an answering adapter: exit status (standard error: {err!r})", code, 0)
    document = json.loads(out)
    expect("the schema", document["schema"], "korvane-check/1")
    expect("the port and device", (document["port"], document["device"]), (port, port))
    expect("the steps' names", [step["name"] for step in document["steps"]], STEPS)
    expect("the steps' outcomes", {step["outcome"] for step in document["steps"]} - {"pass", "not applicable"},
           set())
    expect("the verdict", document["verdict"], "answers")
    expect("the values", document["values"], {"page": 2, "address": 0xF0, "status": 0xF0, "data": 0x5A})
    expect("the counts", document["counts"],
           {"start-command": {"sent": 1, "answered": 1}, "page-address": {"sent": 4, "answered": 4},
            "data": {"sent": 4, "answered": 4}})
    sims.session.stop()
    expect("the simulator's exit code after SIGTERM", sim.returncode, 0)


def check_not_answering(programs, sims, name, options, verdict, reason, passing):
    session = Session()
    sims.session = session
    try:
        _, port = sims.start(options)
        code, out, err = programs.cli("check", "--port", port)
        expect(f"{name}: exit status (standard error: {err!r})", code, 3)
        expect(f"{name}: the last line", err.splitlines()[-1:][0].startswith(
            f"korvane-cli: no answer on {port}: {reason}"), True)
        steps = step_lines(out)
        expect(f"{name}: the steps' count", len(steps), len(STEPS))
        adapter_marks = [mark for mark, _ in steps[-3:]]
        expect(f"{name}: the adapter's steps", adapter_marks,
               [PASS if step in passing else FAIL for step in STEPS[-3:]])
        expect(f"{name}: the port's steps passed", FAIL in [mark for mark, _ in steps[:-3]], False)
        explained = out.splitlines()
        first_failure = next(i for i, line in enumerate(explained) if line.startswith(FAIL))
        expect(f"{name}: the reason under the first failure", explained[first_failure + 1].startswith(
            f"    reason: {reason}"), True)
        expect(f"{name}: the remedy under it", explained[first_failure + 2].startswith("    remedy: "), True)

        code, out, err = programs.cli("check", "--port", port, "--json")
        expect(f"{name} --json: exit status", code, 3)
        document = json.loads(out)
        expect(f"{name} --json: the verdict", document["verdict"], verdict)
        failed = [step for step in document["steps"] if step["outcome"] == "fail"]
        expect(f"{name} --json: the first failure's reason", failed[0]["reason"].startswith(reason), True)
    finally:
        session.stop()


def check_missing_device(programs):
    missing = os.path.join(programs.work, "no-such-tty")
    code, out, err = programs.cli("check", "--port", missing)
    expect("check of a device that is not there: exit status", code, 3)
    expect("its steps", [mark + text.split(":")[0] for mark, text in step_lines(out)],
           [PASS + "the name resolves", FAIL + "the node exists and is a serial port"])
    expect("its last line", err.startswith(f"korvane-cli: {missing}: no such device;"), True)
    code, out, err = programs.cli("check", "--port", missing, "--json")
    document = json.loads(out)
    expect("its verdict", (code, document["verdict"], document["values"]["page"]), (3, "port-failed", None))


def check_only_the_start_command(traces):
    frames = []
    for trace in traces:
        with open(trace) as lines:
            frames += [fields[2] for fields in (line.split() for line in lines)
                       if len(fields) > 2 and fields[1] == "frame"]
    expect("the start command in the traces", "FF00" in frames, True)
    expect("frames other than the start command", sorted(set(frames) - {"FF00"}), [])


def run(args, work):
    session = Session()
    programs = Programs(args, work, session)
    sims = Simulators(programs, session)
    try:
        check_answering(programs, sims)
        for case in CASES:
            check_not_answering(programs, sims, *case)
        check_missing_device(programs)
        check_only_the_start_command(sims.traces)
    finally:
        session.stop()
        sims.session.stop()


def main():
    return run_test(__doc__.splitlines()[0], run, "korvane-cli-check.",
                    "check against the simulator: answering (text and JSON), silent, echoing, at another speed, "
                    "page/address queries only, refusing the start command, a refused status, a missing "
                    "device: each told apart, only the start command sent")


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
