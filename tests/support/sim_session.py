"""korvane-sim for the end-to-end scripts and the benchmarks: the processes of one run, stopped by their process
ids; the simulator started with its output in a file; its port (or its link) waited for.

The scripts are run by path, so each puts this file's folder on sys.path before importing it."""

import os
import signal
import subprocess
import time

SERVING_PREFIX = "korvane-sim: serving on "
LINKED_PREFIX = "korvane-sim: linked "


class Failure(Exception):
    """A check that did not hold, or a program that did not do its part."""


def wait_for(what, condition, timeout):
    """Calls `condition` until it gives a true value, and returns that; Failure after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"gave up waiting for {what}")
        time.sleep(0.05)


def stop_process(process, timeout=10):
    """Ends `process` by its pid: SIGTERM, then SIGKILL when it lingers `timeout` seconds; nothing if it has
    ended already."""
    if process.poll() is not None:
        return
    try:
        os.kill(process.pid, signal.SIGTERM)
        process.wait(timeout=timeout)
    except ProcessLookupError:
        pass  # it ended by itself just now
    except subprocess.TimeoutExpired:
        os.kill(process.pid, signal.SIGKILL)
        process.wait()


class Session:
    """The processes of one run, in the folder `work`; stop() ends each of them by its pid, last started
    first."""

    def __init__(self, work=None):
        self.work = work
        self.processes = []  # (name, Popen), in start order

    def start(self, name, argv, **kwargs):
        process = subprocess.Popen(argv, **kwargs)
        self.processes.append((name, process))
        return process

    def stop(self):
        for _, process in reversed(self.processes):
            stop_process(process)


def wait_for_output(process, out_path, prefix, what, timeout=30, first_line_only=False):
    """The rest of the first whole line of the file `out_path` that starts with `prefix` (only the file's first
    line when `first_line_only`), once `process` has written it; Failure when the process ends first or after
    `timeout` seconds."""

    def line():
        if process.poll() is not None:
            raise Failure(f"korvane-sim ended at start-up with exit code {process.returncode}")
        with open(out_path) as out:
            lines = out.readlines()[:1] if first_line_only else out.readlines()
        for text in lines:
            if text.startswith(prefix) and text.endswith("\n"):
                return text[len(prefix):].strip()
        return None

    return wait_for(what, line, timeout)


def start_sim(session, sim, options, out_path, err_path, name="korvane-sim", timeout=30, **kwargs):
    """Starts the simulator program `sim` with `options` in `session`, its standard output to the file
    `out_path`, its errors to `err_path` and no input; returns the process and the terminal it serves, once it
    names it. Further keyword arguments go to Popen (cwd, env)."""
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        process = session.start(name, [sim, *options], stdout=out, stderr=err, stdin=subprocess.DEVNULL, **kwargs)
    try:
        port = wait_for_output(process, out_path, SERVING_PREFIX, "the simulator's port", timeout,
                               first_line_only=True)
    except Failure:
        stop_process(process)
        raise
    return process, port
