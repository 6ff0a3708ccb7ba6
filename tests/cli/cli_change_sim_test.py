"""korvane-cli's changing subcommands against korvane-sim on a pseudo-terminal, run as a script would run them.

The simulator holds a memory image of known random bytes and writes it back on every store, so the image
file shows exactly what a store kept. Checked: set changes exactly the cells named and the store frame goes
out only with a yes; restore of a dump taken before three sets gives the image back, and its dry run sends
no data command; undo reverses the last change and refuses a cell changed since; a store the device refuses
reads "Write not confirmed" with exit 6; a journal that cannot be written sends nothing; the journal names
the device by its /dev/serial/by-id link beside its node, and undo keeps to the device in use; a change
stopped by SIGINT halfway is undone from where it stopped. Every command names
its port and its journal, in the test's own folder; every process started here is stopped by its id.

Usage: python3 cli_change_sim_test.py --cli PATH --sim PATH
"""

import os
import random
import signal
import subprocess
import sys

from cli_sim_test import (CLI_WAIT_S, PAGE_SIZE, Failure, Programs, Session, expect, intel_hex, read_bytes, run_test,
                          wait_for, write_text)

SEED = 20261216


def frames(trace):
    with open(trace) as lines:
        return [fields[2] for fields in (line.split() for line in lines) if len(fields) > 2 and fields[1] == "frame"]


def journal_rows(path):
    with open(path) as lines:
        return [line.rstrip("\n").split("\t") for line in lines if line.strip()]


def journal_events(path):
    return [row[3] for row in journal_rows(path)]


def changed_offsets(before, after):
    return [offset for offset in range(len(before)) if before[offset] != after[offset]]


def check_set_and_store(programs, port, image, memory, trace, journal):
    """Two cells set and stored with --yes: the stored image differs from the old one in exactly those cells.
    Without a terminal and without --yes, --store is refused before anything is sent."""
    frames_before = len(frames(trace))
    code, out, err = programs.cli("set", "4:03=11", "--store", "--port", port, "--journal", journal)
    expect(f"set --store without a terminal or --yes (standard error: {err!r})", code, 2)
    expect("frames sent by a refused set", len(frames(trace)), frames_before)

    targets = {0x403: memory[0x403] + 3, 0x401: memory[0x401] - 2}
    code, out, err = programs.cli("set", "4:03=%02X" % targets[0x403], "4:01=$%02X" % targets[0x401], "--store",
                                  "--yes", "--port", port, "--journal", journal)
    expect(f"set's exit status (standard error: {err!r})", code, 0)
    expect("set's lines, in address order", out,
           "".join(f"4:{o & 0xFF:02X} ${memory[o]:02X} -> ${targets[o]:02X} ok\n" for o in sorted(targets)))
    expect("set's last line", err.splitlines()[-1], "korvane-cli: Written to E2PROM")
    stored = read_bytes(image)
    expect("cells the store changed in the image", changed_offsets(memory, stored), sorted(targets))
    expect("the stored bytes", [stored[o] for o in sorted(targets)], [targets[o] for o in sorted(targets)])
    expect("store frames sent", frames(trace).count("FF32"), 1)
    expect("the journal", journal_events(journal), ["change", "changed", "change", "changed", "store", "stored"])
    return stored


def check_restore(programs, port, image, stored, trace, journal):
    """A dump of 4:00..4:1F taken before three sets puts them back; its dry run prints the plan and sends no
    data command."""
    code, out, err = programs.cli("dump", "--pages", "4", "--pace", "60", "--port", port, "-o",
                                  os.path.join(programs.work, "page4.hex"))
    expect(f"dump's exit status (standard error: {err!r})", code, 0)
    # The first 32 cells of the dump, so that the restore's reading stays short.
    cells = {o: stored[o] for o in range(0x400, 0x420)}
    before = os.path.join(programs.work, "before.hex")
    write_text(before, intel_hex(cells))
    changes = {0x405: stored[0x405] + 2, 0x412: stored[0x412] - 1, 0x41E: stored[0x41E] + 1}
    arguments = [f"4:{o & 0xFF:02X}={v:02X}" for o, v in changes.items()]
    code, out, err = programs.cli("set", *arguments, "--port", port, "--journal", journal)
    expect(f"the three sets (standard error: {err!r})", code, 0)
    plan = "".join(f"4:{o & 0xFF:02X} ${changes[o]:02X} -> ${stored[o]:02X}\n" for o in sorted(changes))

    data_frames = sum(frames(trace).count(word) for word in ("FF34", "FF30"))
    code, out, err = programs.cli("restore", before, "--dry-run", "--port", port, "--journal", journal)
    expect(f"restore --dry-run's exit status (standard error: {err!r})", code, 0)
    expect("restore --dry-run's plan", out, plan)
    expect("data frames sent by the dry run", sum(frames(trace).count(w) for w in ("FF34", "FF30")), data_frames)

    code, out, err = programs.cli("restore", before, "--yes", "--store", "--port", port, "--journal", journal)
    expect(f"restore's exit status (standard error: {err!r})", code, 0)
    expect("restore's plan and changes", out,
           plan + "".join(f"4:{o & 0xFF:02X} ${changes[o]:02X} -> ${stored[o]:02X} ok\n" for o in sorted(changes)))
    expect("the image after the restore and its store", read_bytes(image), stored)


def check_undo(programs, port, image, trace, journal):
    """undo reverses the last change; a cell changed since (here through another journal) is refused."""
    stored = read_bytes(image)
    code, out, err = programs.cli("set", "4:09=%02X" % (stored[0x409] ^ 1), "--port", port, "--journal", journal)
    expect(f"set before undo (standard error: {err!r})", code, 0)
    code, out, err = programs.cli("undo", "--yes", "--store", "--port", port, "--journal", journal)
    expect(f"undo's exit status (standard error: {err!r})", code, 0)
    expect("the image after undo and store", read_bytes(image), stored)
    expect("the journal's last lines", journal_events(journal)[-5:], ["undo", "change", "changed", "store", "stored"])

    code, out, err = programs.cli("set", "4:0A=%02X" % (stored[0x40A] ^ 1), "--port", port, "--journal", journal)
    expect(f"set before the refused undo (standard error: {err!r})", code, 0)
    other = os.path.join(programs.work, "other-journal.tsv")
    code, out, err = programs.cli("set", "4:0A=%02X" % (stored[0x40A] ^ 2), "--port", port, "--journal", other)
    expect(f"the change made since (standard error: {err!r})", code, 0)
    data_frames = sum(frames(trace).count(w) for w in ("FF34", "FF30"))
    code, out, err = programs.cli("undo", "--yes", "--port", port, "--journal", journal)
    expect(f"undo of a cell changed since (standard error: {err!r})", code, 1)
    expect("undo names the cell", f"korvane-cli: 4:0A holds ${stored[0x40A] ^ 2:02X}, not ${stored[0x40A] ^ 1:02X}"
           in err, True)
    expect("data frames sent by the refused undo", sum(frames(trace).count(w) for w in ("FF34", "FF30")),
           data_frames)


def cell_now(programs, port, offset):
    """The byte the device holds at `offset` now, as korvane-cli read gives it (the image file changes only on a
    store)."""
    name = f"{offset >> 8:X}:{offset & 0xFF:02X}"
    code, out, err = programs.cli("read", name, "--port", port)
    expect(f"read {name} (standard error: {err!r})", code, 0)
    return int(out.split("$")[1], 16)


def check_interrupted_change_undone(programs, port, trace):
    """A change stopped by SIGINT halfway is journalled "failed" with the byte last read back, and undo puts the
    old byte back from wherever the change left it."""
    before = cell_now(programs, port, 0x440)
    target = before + 40 if before < 0x80 else before - 40
    journal = os.path.join(programs.work, "interrupted-journal.tsv")
    data_frames = sum(frames(trace).count(w) for w in ("FF34", "FF30"))
    programs.runs += 1
    err_path = os.path.join(programs.work, f"cli-{programs.runs}.err")
    with open(err_path, "wb") as err:
        process = programs.session.start(
            "korvane-cli", [programs.args.cli, "set", "4:40=%02X" % target, "--port", port,
                            "--journal", journal],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, cwd=programs.work, env=programs.env)
    wait_for("the change's third step", lambda: process.poll() is not None or
             sum(frames(trace).count(w) for w in ("FF34", "FF30")) >= data_frames + 3, timeout=CLI_WAIT_S)
    os.kill(process.pid, signal.SIGINT)
    expect("set's exit status after SIGINT", process.wait(timeout=CLI_WAIT_S), 130)
    rows = journal_rows(journal)
    expect("the journal", [row[3] for row in rows], ["change", "failed"])
    last_read = int(rows[-1][7], 16)
    expect("the byte last read back lies on the change's way", min(before, target) < last_read < max(before, target),
           True)
    code, out, err = programs.cli("undo", "--yes", "--port", port, "--journal", journal)
    expect(f"undo of the stopped change (standard error: {err!r})", code, 0)
    expect("the cell after the undo", cell_now(programs, port, 0x440), before)
    expect("the journal's last lines", [row[3] for row in journal_rows(journal)][-3:], ["undo", "change", "changed"])


def check_stable_name(programs, port, image, trace):
    """Through a /dev/serial/by-id link (a folder of the test's own, KORVANE_SERIAL_BY_ID_DIR) the journal names
    the device by that link beside its node, whether the port is given as the link or as the node, and undo
    works through either; the same node behind another link is another device, whose changes undo refuses.
    A line torn by a crash is mended around, and journal names it."""
    stored = read_bytes(image)
    journal = os.path.join(programs.work, "stable-journal.tsv")
    links = {}
    for folder, name in (("by-id", "usb-Korvane_Sim-if00-port0"), ("by-id-other", "usb-Other_Cable-if00-port0")):
        os.mkdir(os.path.join(programs.work, folder))
        links[folder] = os.path.join(programs.work, folder, name)
        os.symlink(port, links[folder])
    link = links["by-id"]
    programs.env["KORVANE_SERIAL_BY_ID_DIR"] = os.path.dirname(link)
    try:
        code, out, err = programs.cli("set", "4:30=%02X" % (stored[0x430] ^ 1), "--port", port, "--journal",
                                      journal)
        expect(f"set through the node (standard error: {err!r})", code, 0)
        expect("the device and node of each line", {tuple(row[1:3]) for row in journal_rows(journal)},
               {(link, port)})
        code, out, err = programs.cli("undo", "--yes", "--port", link, "--journal", journal)
        expect(f"undo through the link (standard error: {err!r})", code, 0)
        expect("the cell after the undo", cell_now(programs, port, 0x430), stored[0x430])
        expect("the device and node of each line", {tuple(row[1:3]) for row in journal_rows(journal)},
               {(link, port)})

        with open(journal, "a") as torn:
            torn.write("2026-12-15T16:2")
        torn_line = len(journal_rows(journal))
        code, out, err = programs.cli("set", "4:31=%02X" % (stored[0x431] ^ 1), "--port", link, "--journal",
                                      journal)
        expect(f"set after a torn line (standard error: {err!r})", code, 0)
        code, out, err = programs.cli("journal", "--journal", journal)
        expect(f"journal's exit status (standard error: {err!r})", code, 0)
        expect("journal names the torn line", f"could not be read (line {torn_line})" in err, True)
        expect("the lines after the torn one", [row[3] for row in journal_rows(journal)[torn_line:]],
               ["change", "changed"])

        programs.env["KORVANE_SERIAL_BY_ID_DIR"] = os.path.dirname(links["by-id-other"])
        data_frames = sum(frames(trace).count(w) for w in ("FF34", "FF30"))
        code, out, err = programs.cli("undo", "--yes", "--port", port, "--journal", journal)
        expect(f"undo on another device (standard error: {err!r})", code, 1)
        expect("undo says why", f"holds 0 changes made on {links['by-id-other']} to undo, not 1; changes made on "
               f"another device ({link}) are never undone through this one" in err, True)
        expect("undo names the torn line", f"could not be read (line {torn_line})" in err, True)
        expect("data frames sent by the refused undo", sum(frames(trace).count(w) for w in ("FF34", "FF30")),
               data_frames)
    finally:
        programs.env.pop("KORVANE_SERIAL_BY_ID_DIR", None)


def check_unwritable_journal(programs, port, trace):
    folder = os.path.join(programs.work, "a-folder")
    os.mkdir(folder)
    frames_before = len(frames(trace))
    code, out, err = programs.cli("set", "4:20=00", "--port", port, "--journal", folder)
    expect(f"set with a journal that cannot be written (standard error: {err!r})", code, 3)
    expect("the reason", "the journal cannot be written" in err, True)
    expect("frames sent", len(frames(trace)), frames_before)


def check_refused_store(programs, memory):
    image = os.path.join(programs.work, "refusing.img")
    with open(image, "wb") as held:
        held.write(memory)
    trace = os.path.join(programs.work, "refusing-trace.log")
    journal = os.path.join(programs.work, "refusing-journal.tsv")
    sim, port = programs.start_sim(image, trace, page=4, extra=("--refuse-store", "1"))
    code, out, err = programs.cli("set", "4:02=%02X" % (memory[0x402] ^ 4), "--store", "--yes", "--port", port,
                                  "--journal", journal)
    expect(f"set --store on a device refusing the store (standard error: {err!r})", code, 6)
    expect("its last line", err.splitlines()[-1], "korvane-cli: Write not confirmed")
    expect("the image, never stored", read_bytes(image), memory)
    expect("the journal", journal_events(journal), ["change", "changed", "store", "not-confirmed"])
    programs.session.stop()


def run(args, work):
    rng = random.Random(SEED)  # one generator: a new one for each byte gives one byte 4096 times
    memory = bytes(rng.randrange(8, 248) for _ in range(16 * PAGE_SIZE))
    image = os.path.join(work, "held.img")
    with open(image, "wb") as held:
        held.write(memory)
    trace = os.path.join(work, "trace.log")
    journal = os.path.join(work, "state", "journal.tsv")
    session = Session()
    programs = Programs(args, work, session)
    try:
        sim, port = programs.start_sim(image, trace, page=4)
        stored = check_set_and_store(programs, port, image, memory, trace, journal)
        check_restore(programs, port, image, stored, trace, journal)
        check_undo(programs, port, image, trace, journal)
        check_stable_name(programs, port, image, trace)
        check_interrupted_change_undone(programs, port, trace)
        check_unwritable_journal(programs, port, trace)
        expect("journal file mode", oct(os.stat(journal).st_mode & 0o777), "0o600")
        expect("journal folder mode", oct(os.stat(os.path.dirname(journal)).st_mode & 0o777), "0o700")
        session.stop()
        check_refused_store(programs, memory)
    finally:
        session.stop()


def main():
    return run_test(__doc__.splitlines()[0], run, "korvane-cli-change.",
                    "cli changes against the simulator: set and store, restore and its dry run, undo and its "
                    "refusal, the by-id name and undo's device rule, a torn line, a change stopped by SIGINT "
                    "undone, a refused store, an unwritable journal: all as expected")


if __name__ == "__main__":
    sys.exit(main())
