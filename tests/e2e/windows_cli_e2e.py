"""korvane-cli.exe under Wine against korvane-sim on a pseudo-terminal: a dump of one page equals the memory.

The port is mapped as windows_e2e.py maps it: Wine takes COM5 from the registry value
HKLM\\Software\\Wine\\Ports\\COM5, which names a fixed path in the Wine folder, and that path is made a symbolic
link to the simulator's terminal for the run. The dump runs twice: through the port item COM1 mapped to COM5
(KORVANE_COM1=COM5), as a user with a USB serial adapter that Windows numbered COM5 does, and with COM5 named
directly. A decoy COM3 leads to a terminal nobody answers on: without the mapping COM1 would stand for the
lowest-numbered port, COM3, and the first dump would find no adapter.

Each dump is read here, record by record with its checksum, and must hold exactly page $2 with the
simulator's bytes; the simulator's trace shows no data command and no store during the dumps, and its image
stays as it was. Then one cell is set with --store --yes and no --journal: the stored image differs in that
cell alone, and the journal is where Windows programs keep their state, %LOCALAPPDATA%\\Korvane.

A console program needs no display: Wine runs without one here. Every process started here is stopped here,
by its process id, whatever the outcome.

Usage: python3 windows_cli_e2e.py --exe korvane-cli.exe --sim korvane-sim --wine-dir DIR
"""

import argparse
import collections
import glob
import json
import os
import random
import signal
import subprocess
import sys
import tempfile

import wine_ports
from korvane_e2e import Failure, Session, expect
import sim_session  # tests/support, on the path korvane_e2e sets
from windows_e2e import prepare_wine, wine_env, wine_quiet

IMAGE_SIZE = 4096
PAGE = 2
PAGE_SIZE = 256
SEED = 20261216  # the image's bytes, so that a failure replays with the same memory
DUMP_WAIT_S = 300  # a bound against hanging, not a check of speed: a page at pace 60 takes 11 s or more
# The command frames a dump may send: the start command and the cursor steps.
READING_FRAMES = {"FF00", "FF65", "FF67", "FF36", "FF38"}


def start_sim(session, sim, work, image, trace):
    """Starts the simulator at page $2, address $00, so the first dump's Go to is short; returns it and its
    terminal."""
    return sim_session.start_sim(session, sim, ["--page", str(PAGE), "--addr", "0", "--image", image, "--trace",
                                                trace], os.path.join(work, "sim.out"), os.path.join(work, "sim.err"))


def read_intel_hex(path):
    """{address: byte} of an Intel HEX file, every record's checksum checked; a cell given twice, a record
    after the end or none at all fails."""
    cells = {}
    base = 0
    ended = False
    with open(path) as text:
        lines = text.read().splitlines()
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        where = f"{os.path.basename(path)} line {number}"
        if ended:
            raise Failure(f"{where}: a record after the end-of-file record")
        if not line.startswith(":"):
            raise Failure(f"{where}: not a record: {line!r}")
        try:
            record = bytes.fromhex(line[1:])
        except ValueError:
            raise Failure(f"{where}: not hexadecimal: {line!r}") from None
        if len(record) < 5 or len(record) != record[0] + 5:
            raise Failure(f"{where}: the length field does not fit the record: {line!r}")
        if sum(record) & 0xFF:
            raise Failure(f"{where}: wrong checksum: {line!r}")
        address = record[1] << 8 | record[2]
        kind = record[3]
        data = record[4:-1]
        if kind == 0x00:
            for i, byte in enumerate(data):
                if base + address + i in cells:
                    raise Failure(f"{where}: address {base + address + i:04X} given twice")
                cells[base + address + i] = byte
        elif kind == 0x01:
            ended = True
        elif kind in (0x02, 0x04) and len(data) == 2:
            base = (data[0] << 8 | data[1]) << (4 if kind == 0x02 else 16)
        else:
            raise Failure(f"{where}: record type {kind:02X} not expected in a dump: {line!r}")
    if not ended:
        raise Failure(f"{os.path.basename(path)}: no end-of-file record")
    return cells


def check_dump(path, memory):
    """The dump holds exactly page $2's cells, each with the memory's byte."""
    cells = read_intel_hex(path)
    first = PAGE * PAGE_SIZE
    expect(f"the addresses {os.path.basename(path)} holds", sorted(cells), list(range(first, first + PAGE_SIZE)))
    wrong = [f"{PAGE:X}:{address - first:02X} ${cells[address]:02X} (memory ${memory[address]:02X})"
             for address in sorted(cells) if cells[address] != memory[address]]
    if wrong:
        raise Failure(f"{os.path.basename(path)} differs from the memory in {len(wrong)} cells: "
                      f"{', '.join(wrong[:8])}")


def dump(session, args, env, work, port_option, name):
    """korvane-cli.exe dump of page $2 into `name` in the folder `work`, through --port `port_option`."""
    code, _ = run_dump(session, args, env, work, port_option, name, f"{name}.log")
    expect(f"exit code of the dump through --port {port_option}", code, 0)
    check_dump(os.path.join(work, name), args.memory)


def run_dump(session, args, env, work, port_option, name, log_name):
    """korvane-cli.exe dump of page $2 into `name`: its exit code and what it said."""
    wine_ports.refuse_real_ports(env["WINEPREFIX"])
    log_path = os.path.join(work, log_name)
    with open(log_path, "wb") as log:
        program = session.start("korvane-cli.exe", ["wine", args.exe, "dump", "--pages", str(PAGE), "--pace", "60",
                                                    "--port", port_option, "-o", name],
                                env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    try:
        code = program.wait(timeout=DUMP_WAIT_S)
    except subprocess.TimeoutExpired:
        raise Failure(f"the dump to {name} through --port {port_option} did not end within {DUMP_WAIT_S} s") from None
    with open(log_path, errors="replace") as log:
        return code, log.read()


def run_cli(session, args, env, work, arguments, log_name, timeout=60):
    """korvane-cli.exe with `arguments`: its exit code and its standard output; standard error goes to the log."""
    wine_ports.refuse_real_ports(env["WINEPREFIX"])
    out_path = os.path.join(work, log_name + ".out")
    err_path = os.path.join(work, log_name)
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        program = session.start("korvane-cli.exe", ["wine", args.exe, *arguments], env=env, cwd=work,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err)
    try:
        code = program.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"korvane-cli.exe {' '.join(arguments)} did not end within {timeout} s") from None
    with open(out_path, encoding="utf-8", errors="replace") as out:
        return code, out.read()


def ports_and_check(session, args, env, work):
    """ports lists what Wine's registry lists (said, not required: Wine registers no serial port of its own in
    the serial port registry, nor set-up data for one); check through COM5 finds the simulator answering, and
    through the decoy COM3 finds nothing coming back."""
    code, listed = run_cli(session, args, env, work, ["ports", "--json"], "ports.log")
    expect("exit code of ports --json", code, 0)
    survey = json.loads(listed)
    expect("the listing's schema", survey["schema"], "korvane-ports/1")
    expect("the listing's system", survey["system"], "windows")
    expect("the port items listed", [item["item"] for item in survey["items"]], ["COM1", "COM2"])
    names = [port["name"] for port in survey["ports"]]
    print(f"windows korvane-cli end-to-end: under Wine the serial port registry lists {names or 'no port'}; "
          f"set-up data (driver, USB ids) for {[p['name'] for p in survey['ports'] if p['driver']] or 'none'}")

    code, said = run_cli(session, args, env, work, ["check", "--port", "COM5"], "check-com5.log")
    expect(f"exit code of check --port COM5 (it printed: {said})", code, 0)
    expect("check's last line through COM5", said.splitlines()[-1].startswith("the adapter answers on COM5: page $2"),
           True)
    for step in ("the start command acknowledged", "page/address queries answered", "status/data queries answered"):
        expect(f"the step '{step}' passed", any(line.startswith("\u2713 " + step) for line in said.splitlines()), True)
    modem = [line for line in said.splitlines() if "DTR and RTS" in line]
    print(f"windows korvane-cli end-to-end: under Wine check says of the modem lines: {modem}")

    code, said = run_cli(session, args, env, work, ["check", "--port", "COM3", "--json"], "check-com3.log")
    expect("exit code of check --port COM3, where nothing answers", code, 3)
    expect("check's verdict through the silent COM3", json.loads(said)["verdict"], "silent")


def check_backup_kept(session, args, env, work, backup):
    """A dump over an existing backup through the decoy COM3, where nobody answers: exit code 3, the backup
    byte for byte, the partial reading in a new file beside it whose name the dump gives. Then a dump into
    NUL: written into, no file made for it, nothing left beside the backup."""
    path = os.path.join(work, backup)
    with open(path, "rb") as held:
        before = held.read()
    code, said = run_dump(session, args, env, work, "COM3", backup, "silent.log")
    expect(f"exit code of a dump to a port nobody answers on (it said {said!r})", code, 3)
    with open(path, "rb") as held:
        expect("the backup after a dump that read nothing", held.read() == before, True)
    partial = "through-com5.partial-1.hex"
    expect(f"the line naming the partial file (it said {said!r})",
           any(line.startswith(f"korvane-cli: not every cell was read, so {backup} was kept as it was; the 0 "
                               "cells read were written to ") and line.endswith(partial)
               for line in said.splitlines()), True)
    expect("the partial file: an empty dump", read_intel_hex(os.path.join(work, partial)), {})
    names = set(os.listdir(work))
    code, said = run_dump(session, args, env, work, "COM5", "NUL", "nul.log")
    expect(f"exit code of a dump into NUL (it said {said!r})", code, 0)
    expect("files the dump into NUL made", sorted(set(os.listdir(work)) - names - {"nul.log"}), [])


def change_and_store(session, args, env, work, image):
    """korvane-cli.exe set of one cell with --store --yes and no --journal: the image the simulator stores
    differs from the memory in that cell only, and the journal in %LOCALAPPDATA%\\Korvane holds the change and
    the store."""
    with open(image, "rb") as held:
        expect("the simulator's image file unchanged by the dumps", held.read() == args.memory, True)
    journal_pattern = os.path.join(env["WINEPREFIX"], "drive_c", "users", "*", "AppData", "Local", "Korvane",
                                   "journal.tsv")
    for earlier in glob.glob(journal_pattern):  # the prefix is kept between runs; its journal is not
        os.remove(earlier)
    cell = PAGE * 256 + 0x21
    value = args.memory[cell] ^ 0x03
    wine_ports.refuse_real_ports(env["WINEPREFIX"])
    with open(os.path.join(work, "set.log"), "wb") as log:
        program = session.start("korvane-cli.exe", ["wine", args.exe, "set", f"{PAGE}:21={value:02X}", "--store",
                                                    "--yes", "--port", "COM5"],
                                env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    try:
        code = program.wait(timeout=DUMP_WAIT_S)
    except subprocess.TimeoutExpired:
        raise Failure(f"the set did not end within {DUMP_WAIT_S} s") from None
    with open(os.path.join(work, "set.log"), errors="replace") as log:
        said = log.read()
    expect(f"exit code of set --store --yes (it said {said!r})", code, 0)
    expect("the store's answer", "korvane-cli: Written to E2PROM" in said, True)
    with open(image, "rb") as held:
        stored = held.read()
    expect("cells the store changed in the image",
           [offset for offset in range(IMAGE_SIZE) if stored[offset] != args.memory[offset]], [cell])
    expect("the stored byte", stored[cell], value)
    journals = glob.glob(journal_pattern)
    expect("journals in %LOCALAPPDATA%\\Korvane", len(journals), 1)
    with open(journals[0]) as lines:
        rows = [line.rstrip("\n").split("\t") for line in lines if line.strip()]
    expect("the journal's events", [row[3] for row in rows], ["change", "changed", "store", "stored"])
    # The COM name is the device's stable name and its node alike.
    expect("the device the journal names", {tuple(row[1:3]) for row in rows}, {("COM5", "COM5")})


def run(args, work):
    session = Session(work)
    env = None
    try:
        # The same prefix handling as windows_e2e.py, without a display.
        env = wine_env(os.path.abspath(args.wine_dir), "")
        env.pop("DISPLAY")
        env.pop("WAYLAND_DISPLAY", None)
        com3_link = os.path.join(os.path.abspath(args.wine_dir), "com3")
        com5_link = os.path.join(os.path.abspath(args.wine_dir), "com5")
        prepare_wine(env, {"COM3": com3_link, "COM5": com5_link})

        rng = random.Random(SEED)  # one generator: a new one for each byte gives one byte 4096 times
        args.memory = bytes(rng.randrange(256) for _ in range(IMAGE_SIZE))
        # The simulator is given its own copy: it would write a store into it.
        image = os.path.join(work, "held.img")
        with open(image, "wb") as held:
            held.write(args.memory)
        trace = os.path.join(work, "trace.log")
        sim, port = start_sim(session, args.sim, work, image, trace)
        decoy, decoy_terminal = os.openpty()
        args.decoy = decoy
        decoy_name = os.ttyname(decoy_terminal)
        os.close(decoy_terminal)
        for link, target in ((com3_link, decoy_name), (com5_link, port)):
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(target, link)

        # The port item COM1, mapped to COM5 as a user maps it; then COM5 by its own name, with no mapping set.
        item_env = dict(env, KORVANE_COM1="COM5")
        item_env.pop("KORVANE_COM2", None)
        dump(session, args, item_env, work, "COM1", "through-com1.hex")
        direct_env = dict(env)
        for variable in ("KORVANE_COM1", "KORVANE_COM2"):
            direct_env.pop(variable, None)
        dump(session, args, direct_env, work, "COM5", "through-com5.hex")
        check_backup_kept(session, args, direct_env, work, "through-com5.hex")
        ports_and_check(session, args, direct_env, work)

        expect("the simulator running after the dumps", sim.poll(), None)
        with open(trace) as lines:
            frames = [fields[2] for fields in (line.split() for line in lines)
                      if len(fields) > 2 and fields[1] == "frame"]
        change_and_store(session, args, direct_env, work, image)
        session.stop()
        expect("the start command in the trace", "FF00" in frames, True)
        expect("frames other than the start command and cursor steps",
               collections.Counter(frame for frame in frames if frame not in READING_FRAMES), {})
    finally:
        session.stop()
        if env is not None:
            wine_quiet(env, "wineserver", "-k")
        if args.decoy is not None:
            os.close(args.decoy)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--wine-dir", required=True)
    args = parser.parse_args()
    args.exe = os.path.abspath(args.exe)
    args.sim = os.path.abspath(args.sim)
    args.decoy = None  # the controlling side of the decoy COM3's terminal, held open while the dumps run
    # Stopped from outside (a test runner's limit, Ctrl-C): still stop the processes started here.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    with tempfile.TemporaryDirectory(prefix="korvane-win-cli-e2e.") as work:
        try:
            run(args, work)
        except Failure as failure:
            print(f"windows korvane-cli end-to-end: FAILED: {failure}", file=sys.stderr)
            for name in ("through-com1.hex.log", "through-com5.hex.log", "silent.log", "nul.log", "ports.log",
                         "check-com5.log", "check-com5.log.out", "check-com3.log", "check-com3.log.out", "sim.err"):
                path = os.path.join(work, name)
                if os.path.exists(path):
                    print(f"--- {name}", file=sys.stderr)
                    sys.stderr.write(open(path, errors="replace").read()[-4000:])
            return 1
    print("windows korvane-cli end-to-end: dumps of page 2 through COM1 = COM5 and through COM5 equal the memory, "
          "no data command or store sent; a dump to a silent port kept the backup byte for byte and wrote its partial "
          "reading beside it; a dump into NUL made no file; check found the adapter answering on COM5 and nothing coming "
          "back on COM3; set --store --yes stored one cell, journalled in %LOCALAPPDATA%")
    return 0


if __name__ == "__main__":
    sys.exit(main())
