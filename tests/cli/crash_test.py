"""korvane-cli killed at random moments: what it keeps on disk is always in a state it allows.

Six lanes run side by side, each with its own korvane-sim on a pseudo-terminal (six adapters) and its own
backup, and all with one journal, as programs on several adapters would write it. Each runs, over and over
in a random order, `dump -o` over its existing backup (at --pace 60), `set` of one or two cells, `restore` of
a small dump and `undo` (at the window's 280 ms), and kills most runs with SIGKILL at a random moment. After
every run it checks:

- the backup is byte for byte either the one before or a complete new dump of the page, never empty or part;
- its folder holds nothing but the backup and the named temporary files of killed runs, and a dump that then
  runs to its end leaves no temporary file, its own or an earlier run's;
- the journal reads: every line but perhaps a torn last one is a journal line, and `korvane-cli journal`
  reads it without a complaint about any other line.

At the end, on each adapter, `undo --last N --yes`, N being every change the journal still holds for that
adapter, runs to completion; a last dump over the backup then leaves no temporary file beside it, and the
adapter's page is again the memory it started from.

A power cut cannot be played here; SIGKILL, with the program's fsync calls, is the part of it that can. The
seed is printed at the start: `--seed N` runs the same moments again. The lock files of killed runs stay in
the test's own folders, never in the system's /run/lock.

Usage: python3 crash_test.py --cli PATH --sim PATH [--seed N] [--kills N]  (N kills in all, shared among the lanes)
"""

import argparse
import os
import random
import re
import shutil
import threading
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cli_sim_test import PAGE_SIZE, Failure, Programs, Session, expect, intel_hex  # noqa: E402

PAGE = 2
LANES = 6  # adapters side by side, each with its own simulator and backup, all with one journal
CELLS = [0xF0, 0xF1, 0xF2, 0xF3]  # the addresses of page 2 that are changed: a step or two apart
BACKUP = "backup.hex"
# A temporary file of a run that was killed before it could rename it: a dot, the name it was for, then what
# it is and six random characters.
TEMPORARY = re.compile(r"^\.backup\.hex\.korvane-[a-z]+-[A-Za-z0-9]{6}$")
# How long each kind of run takes here at most, roughly: the kill comes at a random moment within it.
DURATION_S = {"dump": 19.0, "set": 5.0, "restore": 8.0, "undo": 5.0}
WEIGHTS = {"dump": 2, "set": 3, "restore": 1, "undo": 2}
JOURNAL_EVENTS = {"change", "changed", "failed", "store", "stored", "not-confirmed", "undo"}
RUN_WAIT_S = 600  # a bound against hanging, not a check of speed


def parse_hex(text):
    """{offset: byte} of an Intel HEX text as korvane-cli writes it; None when it is not complete Intel HEX."""
    cells = {}
    lines = text.split("\n")
    if lines[-1] != "":
        return None
    for line in lines[:-1]:
        if not line.startswith(":") or len(line) % 2 != 1:
            return None
        try:
            record = bytes.fromhex(line[1:])
        except ValueError:
            return None
        if len(record) < 5 or record[0] != len(record) - 5 or sum(record) & 0xFF != 0:
            return None
        if record[3] == 0x01:
            return cells if line is lines[-2] else None
        if record[3] != 0x00:
            return None
        address = record[1] << 8 | record[2]
        for index, byte in enumerate(record[4:-1]):
            cells[address + index] = byte
    return None


def page_cells(memory):
    return {PAGE * PAGE_SIZE + address: memory[PAGE * PAGE_SIZE + address] for address in range(PAGE_SIZE)}


class CrashRun:
    """One lane: one simulated adapter, one backup folder, its own random moments; the journal is shared."""

    def __init__(self, args, work, programs, port, rng, journal, kills):
        self.args = args
        self.work = work
        self.programs = programs
        self.port = port
        self.rng = rng
        self.backups = os.path.join(work, "backups")
        os.mkdir(self.backups)
        self.backup = os.path.join(self.backups, BACKUP)
        self.journal = journal
        self.small = os.path.join(work, "small.hex")
        self.kills_wanted = kills
        self.kills = 0
        self.completed = {name: 0 for name in DURATION_S}
        self.killed = {name: 0 for name in DURATION_S}
        self.left_behind = set()  # temporary files of killed runs, to be gone after the next complete dump

    def argv(self, kind, memory):
        port = ["--port", self.port]
        if kind == "dump":
            return ["dump", "--pages", str(PAGE), "-o", self.backup, "--pace", "60", *port]
        journal = ["--journal", self.journal, "--yes", *port]
        if kind == "set":
            changes = []
            for address in sorted(self.rng.sample(CELLS, self.rng.choice([1, 2]))):
                value = (memory[PAGE * PAGE_SIZE + address] + self.rng.choice([-2, -1, 1, 2])) % 256
                changes.append(f"{PAGE:X}:{address:02X}={value:02X}")
            return ["set", *changes, *journal]
        if kind == "restore":
            return ["restore", self.small, *journal]
        return ["undo", *journal]

    def run_once(self, kind, argv, kill_after):
        """Runs korvane-cli with `argv`, and kills it with SIGKILL after `kill_after` seconds unless it has ended
        by then. Returns (killed, exit status)."""
        self.programs.runs += 1
        name = f"cli-{self.programs.runs}-{kind}"
        with open(os.path.join(self.work, name + ".out"), "wb") as out, \
                open(os.path.join(self.work, name + ".err"), "wb") as err:
            process = self.programs.session.start("korvane-cli", [self.args.cli, *argv], stdout=out, stderr=err,
                                                  stdin=subprocess.DEVNULL, cwd=self.work, env=self.programs.env)
        try:
            if kill_after is not None:
                try:
                    return False, process.wait(timeout=kill_after)
                except subprocess.TimeoutExpired:
                    os.kill(process.pid, signal.SIGKILL)
                    process.wait()
                    return True, process.returncode
            return False, process.wait(timeout=RUN_WAIT_S)
        except subprocess.TimeoutExpired:
            raise Failure(f"korvane-cli {' '.join(argv)} did not end within {RUN_WAIT_S} s") from None

    def check_backup(self, before):
        """The backup is the one before or a complete new dump of the page; returns what it holds now."""
        with open(self.backup, "rb") as data:
            now = data.read()
        if now == before:
            return now
        cells = parse_hex(now.decode("ascii", errors="replace"))
        if cells is None or sorted(cells) != list(range(PAGE * PAGE_SIZE, (PAGE + 1) * PAGE_SIZE)):
            raise Failure(f"the backup is neither the one before nor a complete dump of page {PAGE} "
                          f"({len(now)} bytes)")
        return now

    def check_folder(self, completed_dump):
        names = set(os.listdir(self.backups)) - {BACKUP}
        strangers = sorted(name for name in names if not TEMPORARY.match(name))
        expect("files beside the backup other than named temporary files", strangers, [])
        if completed_dump:
            expect("temporary files left after a dump that ran to its end", sorted(names), [])
            self.left_behind.clear()
        else:
            self.left_behind |= names

    def check_journal(self):
        if not os.path.exists(self.journal):
            return
        with open(self.journal, "rb") as data:
            text = data.read().decode("utf-8", errors="replace")
        lines = text.split("\n")
        complete = lines[:-1]  # the last is empty, or a torn line without its newline
        for number, line in enumerate(complete, start=1):
            fields = line.split("\t")
            if len(fields) < 7 or not JOURNAL_EVENTS & set(fields):
                raise Failure(f"journal line {number} is no journal line: {line!r}")
        code, _, err = self.programs.cli("journal", "--journal", self.journal)
        expect("korvane-cli journal's exit status", code, 0)
        torn_last = f"line {len(lines)}" if lines[-1] else None
        complaints = [line for line in err.splitlines() if "could not be read" in line]
        if complaints and not (torn_last and all(torn_last in line for line in complaints)):
            raise Failure(f"korvane-cli journal complains of more than a torn last line: {complaints}")

    def rounds(self, memory):
        kinds = [kind for kind, weight in WEIGHTS.items() for _ in range(weight)]
        with open(self.backup, "rb") as data:
            backup = data.read()
        while self.kills < self.kills_wanted:
            kind = self.rng.choice(kinds)
            # One run in seven goes to its end, so that complete dumps and changes come between the kills.
            kill_after = None if self.rng.random() < 0.15 else self.rng.uniform(0.05, DURATION_S[kind])
            argv = self.argv(kind, memory)
            killed, code = self.run_once(kind, argv, kill_after)
            if killed:
                self.kills += 1
                self.killed[kind] += 1
            else:
                self.completed[kind] += 1
            backup = self.check_backup(backup)
            self.check_folder(completed_dump=(kind == "dump" and not killed and code == 0))
            self.check_journal()

    def undo_everything(self):
        """`undo --last N --yes` with N every change the journal still holds for this lane's adapter, to its
        end. The count is the program's own: asked for more than there are, undo says how many it holds."""
        asked = 1000000
        for _ in range(2):  # all adapters' changes first, then this adapter's alone
            code, _, err = self.programs.cli("undo", "--last", str(asked), "--yes", "--journal", self.journal,
                                             "--port", self.port)
            if code == 0:
                return asked
            found = re.search(r"holds (\d+) changes?( made on \S+)? to undo", err)
            if code not in (1, 2) or not found:
                raise Failure(f"undo --last {asked} did not say how many changes there are: {code}, {err!r}")
            asked = int(found.group(1))
            if asked == 0:
                return 0
        code, _, err = self.programs.cli("undo", "--last", str(asked), "--yes", "--journal", self.journal,
                                         "--port", self.port)
        if code != 0:
            raise Failure(f"undo --last {asked} --yes ended with {code}: {err!r}")
        return asked

    def check_back_to(self, memory):
        """A last dump over the backup, to its end: it clears every temporary file killed runs left, and the
        page it reads is the memory the lane started from."""
        code, _, err = self.programs.cli("dump", "--pages", str(PAGE), "-o", self.backup, "--pace", "60",
                                         "--port", self.port)
        expect(f"the last dump's exit status ({err.strip()})", code, 0)
        self.check_folder(completed_dump=True)
        with open(self.backup) as text:
            cells = parse_hex(text.read())
        differing = [f"{PAGE:X}:{offset % PAGE_SIZE:02X}" for offset, byte in sorted(page_cells(memory).items())
                     if cells.get(offset) != byte]
        expect(f"cells of {self.port} that differ from its memory at the start after the last undo", differing,
               [])

    def summary(self):
        killed = ", ".join(f"{n} {k}" for k, n in self.killed.items())
        completed = ", ".join(f"{n} {k}" for k, n in self.completed.items())
        return f"{self.kills} kills ({killed}), {sum(self.completed.values())} runs to their end ({completed})"


class Lane(threading.Thread):
    """Runs `step(item)` on a thread of its own; keeps its failure for the main thread."""

    def __init__(self, item, step):
        super().__init__(daemon=True)
        self.item = item
        self.step = step
        self.failure = None

    def run(self):
        try:
            self.step(self.item)
        except Exception as failure:  # noqa: BLE001 - reported by the main thread
            self.failure = failure


def side_by_side(items, step):
    """`step` for each of `items` at once, each on a thread of its own; the first failure, once all ended."""
    lanes = [Lane(item, step) for item in items]
    for lane in lanes:
        lane.start()
    for lane in lanes:
        lane.join()
    for lane in lanes:
        if lane.failure is not None:
            raise lane.failure if isinstance(lane.failure, Failure) else Failure(repr(lane.failure))


def start_lane(args, work, lane, journal, sessions):
    """A lane's simulator, its first backup and its small dump to restore: (its CrashRun, its memory)."""
    rng = random.Random(f"{args.seed}/{lane}")
    memory = bytearray(rng.randrange(256) for _ in range(4096))
    lane_work = os.path.join(work, f"lane{lane}")
    os.mkdir(lane_work)
    image = os.path.join(lane_work, "held.img")
    with open(image, "wb") as held:
        held.write(memory)
    session = Session()
    sessions.append(session)
    programs = Programs(args, lane_work, session)
    _, port = programs.start_sim(image, os.path.join(lane_work, "sim-trace.log"), page=PAGE)
    kills = args.kills // LANES + (1 if lane < args.kills % LANES else 0)
    crash = CrashRun(args, lane_work, programs, port, rng, journal, kills)
    # The backup the runs replace, and a small dump that restore puts back: each cell a step from where it
    # started.
    code, _, err = programs.cli("dump", "--pages", str(PAGE), "-o", crash.backup, "--pace", "60", "--port", port)
    expect(f"the first backup's exit status ({err.strip()})", code, 0)
    with open(crash.small, "w") as small:
        small.write(intel_hex({PAGE * PAGE_SIZE + address: (memory[PAGE * PAGE_SIZE + address] + 1) % 256
                               for address in CELLS}))
    return crash, memory


def run(args, work):
    journal = os.path.join(work, "journal.tsv")
    sessions = []
    lanes = {}
    try:
        side_by_side(range(LANES), lambda lane: lanes.__setitem__(lane, start_lane(args, work, lane, journal,
                                                                                   sessions)))
        crashes = [lanes[lane][0] for lane in range(LANES)]
        memories = {crash.port: lanes[lane][1] for lane, crash in enumerate(crashes)}
        started = time.monotonic()
        side_by_side(crashes, lambda crash: crash.rounds(memories[crash.port]))
        undone = {}
        side_by_side(crashes, lambda crash: undone.__setitem__(crash.port, crash.undo_everything()))
        side_by_side(crashes, lambda crash: crash.check_back_to(memories[crash.port]))
        for crash in crashes:
            print(f"crash test, {crash.port}: {crash.summary()}; {undone[crash.port]} changes undone at the end")
        print(f"crash test: {sum(crash.kills for crash in crashes)} kills in all, "
              f"{time.monotonic() - started:.0f} s from the first run to the last check")
    finally:
        for session in sessions:
            session.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--kills", type=int, default=60)
    args = parser.parse_args()
    args.cli = os.path.abspath(args.cli)
    args.sim = os.path.abspath(args.sim)
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1 << 32)
    print(f"crash test: seed {args.seed} (--seed {args.seed} runs the same moments again)", flush=True)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix="korvane-crash.")
    try:
        run(args, work)
    except Failure as failure:
        print(f"FAIL (seed {args.seed}): {failure}", file=sys.stderr)
        paths = sorted((os.path.join(folder, name) for folder, _, names in os.walk(work) for name in names
                        if name.startswith("cli-") or name == "sim.err"), key=os.path.getmtime)
        for path in paths[-8:]:
            if os.path.getsize(path):
                with open(path, errors="replace") as text:
                    print(f"--- {os.path.relpath(path, work)}\n{text.read()[-3000:]}", file=sys.stderr)
        print(f"(files kept in {work})", file=sys.stderr)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
