"""The real korvane-cli against korvane-sim on a pseudo-terminal, run as a script would run it.

korvane-sim plays the adapter with a memory image of known random bytes and a trace of every command frame.
Each run of korvane-cli is judged by its exit status, what it prints and the files it writes: a dump of two
pages read back with srecord's srec_cat (a reader independent of ours), compare and verify with one planted
difference, a read of single cells, and the ports that cannot be used. Over all these runs the simulator's
trace shows no data command and no store, and the image file it holds stays as it was.

Every command names its port: no run may fall back to COM1, which on a machine with a serial port is a real
device. KORVANE_COM1 and KORVANE_COM2 name paths in the test's own folder, which is also the working folder,
so a name the program wrongly took for a file would find nothing there either; the ports' lock files go to a
folder of the test's own (KORVANE_LOCK_DIR). Every process started here is
stopped here, by its process id, whatever the outcome.

Usage: python3 cli_sim_test.py --cli PATH --sim PATH
"""

import argparse
import collections
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

# The simulator sessions shared by the end-to-end scripts, in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from sim_session import Failure, Session, start_sim, wait_for  # noqa: E402

IMAGE_SIZE = 4096
PAGE_SIZE = 256
SEED = 20261215  # the image's bytes, so that a failure replays with the same memory
PACE = "60"  # the fastest reading pace the program allows
CLI_WAIT_S = 240  # a bound against hanging, not a check of speed: a dump of two pages takes about 25 s

# The command frames reading may send: the start command and the cursor steps. Never a data command (FF34
# data up, FF30 data down) and never a store (FF32).
READING_FRAMES = {"FF00", "FF65", "FF67", "FF36", "FF38"}


def expect(what, actual, wanted):
    if actual != wanted:
        raise Failure(f"{what}: got {actual!r}, wanted {wanted!r}")


def expect_one_line(what, text, start):
    if not (text.startswith(start) and text.endswith("\n") and text.count("\n") == 1):
        raise Failure(f"{what}: got {text!r}, wanted one line that starts {start!r}")


def cell_name(page, address):
    return f"{page:X}:{address:02X}"


def intel_hex(cells, record_size=32):
    """Intel HEX text of `cells` ({offset in the memory: byte}): data records of up to `record_size` bytes,
    one run of consecutive offsets at a time, then the end-of-file record."""
    lines = []
    offsets = sorted(cells)
    start = 0
    while start < len(offsets):
        end = start + 1
        while end < len(offsets) and end - start < record_size and offsets[end] == offsets[end - 1] + 1:
            end += 1
        address = offsets[start]
        data = [cells[offset] for offset in offsets[start:end]]
        record = [len(data), address >> 8, address & 0xFF, 0x00, *data]
        record.append(-sum(record) & 0xFF)
        lines.append(":" + "".join(f"{byte:02X}" for byte in record))
        start = end
    lines.append(":00000001FF")
    return "\n".join(lines) + "\n"


def write_text(path, text):
    with open(path, "w") as out:
        out.write(text)


def read_bytes(path):
    with open(path, "rb") as data:
        return data.read()


class Programs:
    """Starts korvane-sim and runs korvane-cli in the folder `work`."""

    def __init__(self, args, work, session):
        self.args = args
        self.work = work
        self.session = session
        self.runs = 0
        # The ports' lock files go to a folder of the test's own, never into the system's /run/lock.
        self.locks = os.path.join(work, "locks")
        os.makedirs(self.locks, exist_ok=True)
        self.env = dict(os.environ, KORVANE_COM1=os.path.join(work, "no-com1"),
                        KORVANE_COM2=os.path.join(work, "no-com2"), KORVANE_LOCK_DIR=self.locks)
        self.env.pop("KORVANE_TRACE", None)

    def start_sim(self, image, trace, page=2, extra=()):
        """Starts the simulator at page `page`, address $00, with the options `extra`, and returns it and the
        terminal it serves."""
        return start_sim(self.session, self.args.sim,
                         ["--page", str(page), "--addr", "0", "--image", image, "--trace", trace, *extra],
                         os.path.join(self.work, "sim.out"), os.path.join(self.work, "sim.err"), cwd=self.work)

    def cli(self, *argv):
        """Runs korvane-cli with `argv` to its end: (exit status, standard output, standard error)."""
        self.runs += 1
        out_path = os.path.join(self.work, f"cli-{self.runs}.out")
        err_path = os.path.join(self.work, f"cli-{self.runs}.err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = self.session.start("korvane-cli", [self.args.cli, *argv], stdout=out, stderr=err,
                                         stdin=subprocess.DEVNULL, cwd=self.work, env=self.env)
        try:
            code = process.wait(timeout=CLI_WAIT_S)
        except subprocess.TimeoutExpired:
            raise Failure(f"korvane-cli {' '.join(argv)} did not end within {CLI_WAIT_S} s") from None
        with open(out_path, errors="replace") as out, open(err_path, errors="replace") as err:
            return code, out.read(), err.read()


def check_dump(programs, port, memory, dump):
    """Pages $2 and $3 into an Intel HEX file that holds exactly their cells, with the image's bytes."""
    code, out, err = programs.cli("dump", "--pages", "2,3", "--pace", PACE, "--port", port, "-o", dump)
    expect(f"dump's exit status (standard error: {err!r})", code, 0)
    expect("dump's standard output with -o", out, "")
    expect("dump's last line", err.splitlines()[-1:], [f"korvane-cli: 512 cells written to {dump}"])

    srec_cat = shutil.which("srec_cat")
    srec_info = shutil.which("srec_info")
    if srec_cat is None or srec_info is None:
        raise Failure("srec_cat and srec_info are needed to read the dump back: install the srecord package")
    # The dump holds the two pages and nothing else, without a gap...
    info = subprocess.run([srec_info, dump, "-Intel"], capture_output=True, text=True, timeout=60, check=False)
    expect(f"srec_info's exit status ({info.stderr!r})", info.returncode, 0)
    ranges = [line.split(":", 1)[1].split() for line in info.stdout.splitlines() if line.startswith("Data:")]
    expect("the dump's address ranges as srec_info reads them", ranges, [["0200", "-", "03FF"]])
    # ... and they hold the memory's bytes.
    pages = os.path.join(programs.work, "pages-2-3.bin")
    converted = subprocess.run([srec_cat, dump, "-Intel", "-crop", "0x200", "0x400", "-offset", "-0x200", "-o",
                                pages, "-Binary"], capture_output=True, text=True, timeout=60, check=False)
    expect(f"srec_cat's exit status ({converted.stderr!r})", converted.returncode, 0)
    read_back = read_bytes(pages)
    wanted = bytes(memory[2 * PAGE_SIZE:4 * PAGE_SIZE])
    if read_back != wanted:
        wrong = [cell_name(2 + i // PAGE_SIZE, i % PAGE_SIZE) for i in range(len(wanted))
                 if i >= len(read_back) or read_back[i] != wanted[i]]
        raise Failure(f"the dump read back by srec_cat differs from the memory in {len(wrong)} cells, the "
                      f"first {', '.join(wrong[:8])}")


def check_compare(programs, memory, dump):
    """Two dumps, no device: one changed cell is named with both bytes, equal dumps give nothing."""
    page, address = 2, 0x7C
    offset = page * PAGE_SIZE + address
    cells = {offset: memory[offset] for offset in range(2 * PAGE_SIZE, 4 * PAGE_SIZE)}
    # Records of a length other than the dump's: the cells are compared, not the text.
    same = os.path.join(programs.work, "same.hex")
    write_text(same, intel_hex(cells))
    cells[offset] ^= 0x3C
    changed = os.path.join(programs.work, "changed.hex")
    write_text(changed, intel_hex(cells))

    code, out, err = programs.cli("compare", dump, changed)
    expect(f"compare's exit status with one cell changed (standard error: {err!r})", code, 1)
    expect("compare's lines with one cell changed", out,
           f"{cell_name(page, address)} ${memory[offset]:02X} -> ${cells[offset]:02X}\n")
    for other in (dump, same):
        code, out, err = programs.cli("compare", dump, other)
        expect(f"compare's exit status and lines, the dump against {os.path.basename(other)}", (code, out, err),
               (0, "", ""))


def check_verify(programs, port, memory):
    """The device against a small file of page $3 cells, one of them planted different: that cell only, with
    the file's byte and then the device's."""
    page, address = 3, 0x0B
    planted = page * PAGE_SIZE + address
    cells = {offset: memory[offset] for offset in range(page * PAGE_SIZE, page * PAGE_SIZE + 20)}
    cells[planted] ^= 0xA5
    expected = os.path.join(programs.work, "expected.hex")
    write_text(expected, intel_hex(cells, record_size=16))

    code, out, err = programs.cli("verify", "--pace", PACE, "--port", port, expected)
    expect(f"verify's exit status (standard error: {err!r})", code, 1)
    expect("verify's lines", out, f"{cell_name(page, address)} ${cells[planted]:02X} -> ${memory[planted]:02X}\n")
    expect(f"verify's count (standard error: {err!r})",
           "korvane-cli: 20 cells verified, 1 differs" in err.splitlines(), True)


def check_read(programs, port, memory):
    """Two cells on different pages, each printed as "P:AA $XX" in the order asked."""
    asked = [(3, 0x14), (2, 0x15)]
    code, out, err = programs.cli("read", *(cell_name(*cell) for cell in asked), "--pace", PACE, "--port", port)
    expect(f"read's exit status (standard error: {err!r})", code, 0)
    expect("read's lines", out,
           "".join(f"{cell_name(page, address)} ${memory[page * PAGE_SIZE + address]:02X}\n"
                   for page, address in asked))


def check_unusable_ports(programs):
    """A device that is not there, a name that is not a port, and a terminal no adapter answers on: exit
    status 3 with the reason on standard error, and no file written."""
    missing = os.path.join(programs.work, "missing.hex")
    code, out, err = programs.cli("dump", "--pages", "2", "--port", "/nonexistent/tty", "-o", missing)
    expect("exit status and output for a device that is not there", (code, out), (3, ""))
    expect_one_line("reason for a device that is not there", err, "korvane-cli: /nonexistent/tty: no such device;")
    expect("a dump file from a port that did not open", os.path.exists(missing), False)

    code, out, err = programs.cli("read", "2:F0", "--port", "ttyUSB0")
    expect("exit status and output for a relative name", (code, out), (3, ""))
    expect_one_line("reason for a relative name", err, 'korvane-cli: "ttyUSB0": not a port name')

    # A terminal nobody answers on: the far end is held open here and never written to.
    controller, terminal = os.openpty()
    try:
        name = os.ttyname(terminal)
        os.close(terminal)
        code, out, err = programs.cli("read", "2:F0", "--port", name)
    finally:
        os.close(controller)
    expect("exit status and output when no adapter answers", (code, out), (3, ""))
    expect("reason when no adapter answers", err.splitlines()[-1:],
           [f"korvane-cli: no answer from the adapter on {name}; the first not read is 2:F0"])


def page_hex(memory, page):
    """The Intel HEX text korvane-cli writes for one whole page."""
    return intel_hex({offset: memory[offset] for offset in range(page * PAGE_SIZE, (page + 1) * PAGE_SIZE)},
                     record_size=16)


def read_fifo_in_background(path):
    """Reads the FIFO `path` to its end in a thread: returns the thread and the list its bytes go to."""
    got = []

    def read():
        with open(path, "rb") as fifo:
            got.append(fifo.read())

    thread = threading.Thread(target=read, daemon=True)
    thread.start()
    return thread, got


def check_written_into(programs, port, memory):
    """What is not a regular file is written into, never replaced: a FIFO reaches its reader and stays a FIFO,
    "-" is standard output. A symbolic link stays a link, and the file it names is replaced with its mode."""
    wanted = page_hex(memory, 2)
    fifo = os.path.join(programs.work, "reader.fifo")
    os.mkfifo(fifo, 0o600)
    thread, got = read_fifo_in_background(fifo)
    code, out, err = programs.cli("dump", "--pages", "2", "--pace", PACE, "--port", port, "-o", fifo)
    if thread.is_alive():
        # Nothing opened the FIFO for writing: let the reader go before failing.
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    thread.join(timeout=30)
    expect(f"dump into a FIFO: exit status (standard error: {err!r})", code, 0)
    expect("what the FIFO's reader got", got, [wanted.encode()])
    expect("the FIFO still a FIFO", stat.S_ISFIFO(os.lstat(fifo).st_mode), True)

    code, out, err = programs.cli("dump", "--pages", "2", "--pace", PACE, "--port", port, "-o", "-")
    expect(f"dump -o -: exit status (standard error: {err!r})", code, 0)
    expect("dump -o -: standard output", out, wanted)
    expect("dump -o -: no file named '-'", os.path.exists(os.path.join(programs.work, "-")), False)

    real_folder = os.path.join(programs.work, "real")
    os.mkdir(real_folder)
    real = os.path.join(real_folder, "backup.hex")
    write_text(real, "an older backup\n")
    os.chmod(real, 0o600)
    link = os.path.join(programs.work, "link.hex")
    os.symlink(real, link)
    code, out, err = programs.cli("dump", "--pages", "2", "--pace", PACE, "--port", port, "-o", link)
    expect(f"dump through a link: exit status (standard error: {err!r})", code, 0)
    expect("the link still a link to the same file", os.readlink(link) if os.path.islink(link) else None, real)
    expect("the file the link names", read_bytes(real), wanted.encode())
    expect("its mode", oct(stat.S_IMODE(os.stat(real).st_mode)), oct(0o600))
    expect("the folder of the file the link names", sorted(os.listdir(real_folder)), ["backup.hex"])


def check_refused_inputs(programs, port):
    """A FIFO given where a dump is read ends at once with exit status 2, whatever its name."""
    fifo = os.path.join(programs.work, "input.hex")
    os.mkfifo(fifo, 0o600)
    for argv in (["verify", "--pace", PACE, "--port", port, fifo],
                 ["restore", "--dry-run", "--port", port, fifo],
                 ["compare", fifo, fifo]):
        code, out, err = programs.cli(*argv)
        expect(f"{argv[0]} of a FIFO: exit status and output", (code, out), (2, ""))
        expect_one_line(f"{argv[0]} of a FIFO: reason", err,
                        f"korvane-cli: {fifo}: cannot be read (it is a FIFO, not a regular file)")


def temporaries_of(folder, name):
    return sorted(entry for entry in os.listdir(folder)
                  if re.fullmatch(re.escape(f".{name}.korvane-tmp-") + "[A-Za-z0-9]{6}", entry))


def check_killed_dump(programs, port, existing, backup):
    """A dump over an existing backup killed (SIGKILL) while it reads: the backup stays byte for byte, and all
    it may leave is its temporary file, named as such."""
    folder = os.path.dirname(existing)
    process = programs.session.start("korvane-cli (killed)",
                                     [programs.args.cli, "dump", "--pages", "0-F", "--pace", PACE, "--port",
                                      port, "-o", existing],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL, cwd=programs.work, env=programs.env)
    wait_for("the killed dump's temporary file", lambda: temporaries_of(folder, os.path.basename(existing)),
             timeout=60)
    time.sleep(2)  # well into the reading
    expect("the dump still running when it is killed", process.poll(), None)
    os.kill(process.pid, signal.SIGKILL)
    process.wait()
    expect("the backup after the killed dump unchanged", read_bytes(existing) == backup, True)
    left = sorted(set(os.listdir(folder)) - {os.path.basename(existing)})
    expect("what the killed dump left beside the backup", left, temporaries_of(folder, os.path.basename(existing)))
    expect("temporary files left by the killed dump", len(left), 1)


def check_silent_adapter_keeps_backup(programs, existing, backup):
    """A dump over an existing backup while the adapter does not answer: exit status 3, the backup byte for
    byte with its mode, the partial reading in a new file beside it whose name standard error gives. The run
    also removes the temporary file the killed dump left."""
    image = os.path.join(programs.work, "silent.img")
    with open(image, "wb") as held:
        held.write(bytes(IMAGE_SIZE))
    sim, port = programs.start_sim(image, os.path.join(programs.work, "silent-trace.log"), extra=("--drop", "1"))
    folder = os.path.dirname(existing)
    code, out, err = programs.cli("dump", "--pages", "2", "--pace", PACE, "--port", port, "-o", existing)
    expect(f"dump to a silent adapter: exit status (standard error: {err!r})", code, 3)
    expect("the backup after a dump to a silent adapter unchanged", read_bytes(existing) == backup, True)
    expect("the backup's mode", oct(stat.S_IMODE(os.stat(existing).st_mode)), oct(0o600))
    partial = os.path.join(folder, "existing.partial-1.hex")
    expect("dump to a silent adapter: the line naming the partial file",
           f"korvane-cli: not every cell was read, so {existing} was kept as it was; the 0 cells read were "
           f"written to {partial}" in err.splitlines(), True)
    expect("the partial file: an empty dump", read_bytes(partial), b":00000001FF\n")
    expect("the partial file's mode", oct(stat.S_IMODE(os.stat(partial).st_mode)), oct(0o600))
    expect("the folder after the silent run", sorted(os.listdir(folder)),
           ["existing.hex", "existing.partial-1.hex"])


def check_reading_only(trace, image, memory):
    """Over all the runs: no frame but the start command and the cursor steps, and the image as it was."""
    with open(trace) as lines:
        frames = [fields[2] for fields in (line.split() for line in lines)
                  if len(fields) > 2 and fields[1] == "frame"]
    expect("the start command in the trace", "FF00" in frames, True)
    expect("frames other than the start command and cursor steps",
           collections.Counter(frame for frame in frames if frame not in READING_FRAMES), {})
    expect("the simulator's image file unchanged", read_bytes(image) == bytes(memory), True)


def run(args, work):
    rng = random.Random(SEED)  # one generator: a new one for each byte gives one byte 4096 times
    memory = bytes(rng.randrange(256) for _ in range(IMAGE_SIZE))
    # The simulator is given its own copy: it would write a store into it.
    image = os.path.join(work, "held.img")
    with open(image, "wb") as held:
        held.write(memory)
    trace = os.path.join(work, "trace.log")
    session = Session()
    programs = Programs(args, work, session)
    try:
        check_unusable_ports(programs)
        sim, port = programs.start_sim(image, trace)
        dump = os.path.join(work, "dump.hex")
        # From the simulator's start at $2/$00 the dump's Go to is short; the dump leaves the cursor at $3/$FF,
        # a step away from the cells verify and read ask for.
        check_dump(programs, port, memory, dump)
        check_compare(programs, memory, dump)
        check_verify(programs, port, memory)
        check_read(programs, port, memory)
        check_written_into(programs, port, memory)
        check_refused_inputs(programs, port)
        backups = os.path.join(work, "backups")
        os.mkdir(backups)
        existing = os.path.join(backups, "existing.hex")
        backup = intel_hex({offset: memory[offset] for offset in range(IMAGE_SIZE)}, record_size=16).encode()
        with open(existing, "wb") as out:
            out.write(backup)
        os.chmod(existing, 0o600)
        check_killed_dump(programs, port, existing, backup)
        expect("the simulator running after all the runs", sim.poll(), None)
        session.stop()
        expect("the simulator's exit code after SIGTERM", sim.returncode, 0)
        check_reading_only(trace, image, memory)
        check_silent_adapter_keeps_backup(programs, existing, backup)
    finally:
        session.stop()


def run_test(description, run, folder_prefix, passed):
    """The whole of a test program: its arguments, a folder of its own, `run(args, work)`, and on a failure
    what the simulator and every korvane-cli run said. Returns the exit status."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()
    args.cli = os.path.abspath(args.cli)
    args.sim = os.path.abspath(args.sim)

    # Stopped from outside (a test runner's limit, Ctrl-C): still stop the processes started here.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix=folder_prefix)
    try:
        run(args, work)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        for name in ["sim.err"] + sorted(name for name in os.listdir(work) if name.startswith("cli-")):
            path = os.path.join(work, name)
            if os.path.exists(path) and os.path.getsize(path):
                with open(path, errors="replace") as text:
                    print(f"--- {name}\n{text.read()[-4000:]}", file=sys.stderr)
        print(f"(files kept in {work})", file=sys.stderr)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print(passed)
    return 0


def main():
    return run_test(__doc__.splitlines()[0], run, "korvane-cli-sim.",
                    "cli against the simulator: dump of pages 2,3 read back by srec_cat, compare, verify and read "
                    "with their differences, unusable ports refused, no data command or store sent, a FIFO and "
                    "standard output written into, a link kept, a FIFO refused as input, a backup kept byte for "
                    "byte by a killed dump and by a dump to a silent adapter (partial file beside it, the killed "
                    "run's temporary file removed): all as expected")


if __name__ == "__main__":
    sys.exit(main())
