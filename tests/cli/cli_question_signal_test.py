"""A signal at korvane-cli's y/N question ends it at once, against korvane-sim on a pseudo-terminal.

restore, undo and set --store are started with standard input on a pseudo-terminal of their own, so that they
ask; once the question is on standard error, SIGINT, SIGTERM or SIGHUP is sent. Checked for each: the exit
status is 128 + the signal, no data command (or, for set --store, no store) went out after the question, the
journal gained no line, and the port's lock file, there while the question waited, is gone. The lock files go
in the test's own folder (KORVANE_LOCK_DIR); every process started here is stopped by its id.

Usage: python3 cli_question_signal_test.py --cli PATH --sim PATH
"""

import os
import signal
import subprocess
import sys

from cli_sim_test import Failure, Programs, Session, expect, intel_hex, read_bytes, run_test, wait_for, write_text

DATA_WORDS = ("FF34", "FF30")
STORE_WORD = "FF32"
END_BOUND_S = 10  # a bound against hanging, not a check of speed
QUESTION_BOUND_S = 120  # restore and undo read their cells first, at 280 ms a cell


def frames(trace):
    with open(trace) as lines:
        return [fields[2] for fields in (line.split() for line in lines) if len(fields) > 2 and fields[1] == "frame"]


def journal_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as lines:
        return lines.read().splitlines()


def lock_files(folder):
    return sorted(name for name in os.listdir(folder) if name.startswith("LCK.."))


def ask_and_signal(programs, locks, trace, journal, argv, question, signal_number, forbidden):
    """Runs korvane-cli with `argv` on a terminal of its own, waits for `question` and sends `signal_number`.
    Returns its standard error."""
    programs.runs += 1
    err_path = os.path.join(programs.work, f"cli-{programs.runs}.err")
    out_path = os.path.join(programs.work, f"cli-{programs.runs}.out")
    controller, terminal = os.openpty()
    try:
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = programs.session.start("korvane-cli", [programs.args.cli, *argv], stdin=terminal, stdout=out,
                                             stderr=err, cwd=programs.work, env=programs.env, start_new_session=True)

        def asked():
            if process.poll() is not None:
                raise Failure(f"korvane-cli {' '.join(argv)} ended before its question, exit {process.returncode}")
            with open(err_path, errors="replace") as text:
                return question in text.read()

        wait_for(f"the question {question!r}", asked, timeout=QUESTION_BOUND_S)
        sent_before = [word for word in frames(trace) if word in forbidden]
        lines_before = journal_lines(journal)
        expect("lock files while the question waits", len(lock_files(locks)), 1)
        os.kill(process.pid, signal_number)
        try:
            code = process.wait(timeout=END_BOUND_S)
        except subprocess.TimeoutExpired:
            raise Failure(f"korvane-cli {' '.join(argv)} still waits at its question after "
                          f"{signal.Signals(signal_number).name}") from None
    finally:
        os.close(controller)
        os.close(terminal)
    name = signal.Signals(signal_number).name
    expect(f"exit status after {name} at the question", code, 128 + signal_number)
    expect(f"{forbidden} frames sent after {name}", [word for word in frames(trace) if word in forbidden],
           sent_before)
    expect(f"journal lines after {name}", journal_lines(journal), lines_before)
    expect(f"lock files left after {name}", lock_files(locks), [])
    with open(err_path, errors="replace") as text:
        return text.read()


def run(args, work):
    memory = bytes((offset * 7 + 16) & 0xFF for offset in range(16 * 256))
    image = os.path.join(work, "held.img")
    with open(image, "wb") as held:
        held.write(memory)
    trace = os.path.join(work, "trace.log")
    journal = os.path.join(work, "journal.tsv")
    session = Session()
    programs = Programs(args, work, session)
    locks = programs.locks
    try:
        sim, port = programs.start_sim(image, trace, page=4)
        # A dump whose second cell differs from the device by one: restore asks to change it.
        dump = os.path.join(work, "two-cells.hex")
        write_text(dump, intel_hex({0x400: memory[0x400], 0x401: memory[0x401] + 1}))
        restore = ["restore", dump, "--store", "--port", port, "--journal", journal]
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            err = ask_and_signal(programs, locks, trace, journal, restore, "Change 1 byte? [y/N]", signal_number,
                                 DATA_WORDS + (STORE_WORD,))
            expect("what restore says", "korvane-cli: interrupted at the question; nothing was changed" in err, True)
        expect("the image, never stored", read_bytes(image), memory)

        # A change of one step to undo, then undo asked and stopped.
        code, out, err = programs.cli("set", "4:05=%02X" % (memory[0x405] + 1), "--port", port, "--journal",
                                      journal)
        expect(f"the change to undo (standard error: {err!r})", code, 0)
        undo = ["undo", "--port", port, "--journal", journal]
        for signal_number in (signal.SIGTERM, signal.SIGHUP):
            err = ask_and_signal(programs, locks, trace, journal, undo, "Undo 1 change? [y/N]", signal_number,
                                 DATA_WORDS + (STORE_WORD,))
            expect("what undo says", "korvane-cli: interrupted at the question; nothing was undone" in err, True)

        # set --store asks after its change: the store never goes out.
        store = ["set", "4:06=%02X" % (memory[0x406] + 1), "--store", "--port", port, "--journal", journal]
        err = ask_and_signal(programs, locks, trace, journal, store, "Store the device's data in EEPROM? [y/N]",
                             signal.SIGINT, (STORE_WORD,))
        expect("what set says", "korvane-cli: interrupted at the question; Not written to E2PROM" in err, True)
        expect("the image, never stored", read_bytes(image), memory)
        expect("the simulator running after all the runs", sim.poll(), None)
    finally:
        session.stop()


def main():
    return run_test(__doc__.splitlines()[0], run, "korvane-cli-signal.",
                    "cli question and signal: restore, undo and set --store end with 128 + the signal, sending "
                    "nothing more and leaving no lock file: all as expected")


if __name__ == "__main__":
    sys.exit(main())
