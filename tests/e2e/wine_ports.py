"""Keeps every Wine prefix the tests use away from the machine's own serial devices.

Wine maps serial devices to COM ports by itself: when its session starts it links dosdevices/comN to each
/dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM* that exists, at the lowest numbers the registry leaves free. On
many machines /dev/ttyS0 is the console, so a test that opened the wrong COM port could write to it. Two
things keep the tests away from it:

- isolate_from_serial_devices() moves the calling process, and every process it starts from then on, into
  a private mount namespace whose /dev holds only what Wine, an X client and a pseudo-terminal need. A Wine
  session started there finds no serial device, so every COM port a prefix has is one the test mapped
  itself, to a pseudo-terminal.
- refuse_real_ports() is the guard: it fails when any com link of the prefix leads anywhere but to a
  pseudo-terminal or to nothing. Every test calls it before it starts a Windows program.

As a program, for shell scripts and CTest:

    wine_ports.py isolated -- COMMAND...   run COMMAND in such a namespace
    wine_ports.py forget PREFIX            remove the com links an earlier session made for real devices
    wine_ports.py check PREFIX             exit 1, naming each offending link, unless PREFIX is safe
    wine_ports.py run -- COMMAND...        in such a namespace, refuse unless $WINEPREFIX is safe, then run
"""

import ctypes
import os
import re
import subprocess
import sys
import tempfile

from korvane_e2e import Failure

ISOLATED_MARK = "KORVANE_NO_SERIAL_DEVICES"

# What stays visible in the private /dev: the null and random devices, the controlling terminal, shared
# memory, and pseudo-terminals (the multiplexer reached through the terminals' own folder).
KEPT_DEVICES = ("null", "zero", "full", "random", "urandom", "tty")
KEPT_FOLDERS = ("shm",)
KEPT_LINKS = {"ptmx": "pts/ptmx", "fd": "/proc/self/fd", "stdin": "/proc/self/fd/0",
              "stdout": "/proc/self/fd/1", "stderr": "/proc/self/fd/2"}

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_NOSUID = 0x2
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000
MNT_DETACH = 0x2

PTY_PATH = re.compile(r"/dev/pts/[0-9]+")
COM_NAME = re.compile(r"com[0-9]+", re.IGNORECASE)


class RealPortMapped(Failure):
    pass


def _libc_call(name, *args):
    libc = ctypes.CDLL(None, use_errno=True)
    if getattr(libc, name)(*args) != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"{name}: {os.strerror(error)}")


def _encoded(text):
    return None if text is None else text.encode()


def _mount(source, target, fstype, flags, data=None):
    _libc_call("mount", _encoded(source), _encoded(target), _encoded(fstype), ctypes.c_ulong(flags),
               _encoded(data))


def _enter_namespace():
    if os.getuid() == 0:
        _libc_call("unshare", CLONE_NEWNS)
        return
    # An ordinary user gets a mount namespace of its own inside a user namespace, with the same ids.
    uid, gid = os.getuid(), os.getgid()
    _libc_call("unshare", CLONE_NEWUSER | CLONE_NEWNS)
    for name, text in (("setgroups", "deny"), ("uid_map", f"{uid} {uid} 1"), ("gid_map", f"{gid} {gid} 1")):
        with open(f"/proc/self/{name}", "w") as control:
            control.write(text)


def isolate_from_serial_devices():
    """Gives this process a private /dev without serial devices. Returns "" on success (or when this process
    is already isolated), otherwise why it could not; refuse_real_ports() still guards in that case."""
    if os.environ.get(ISOLATED_MARK) == "1":
        return ""
    try:
        _enter_namespace()
        _mount(None, "/", None, MS_REC | MS_PRIVATE)
        original = tempfile.mkdtemp(prefix="korvane-dev.")
        _mount("/dev", original, None, MS_BIND | MS_REC)
        _mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=755")
        for name in KEPT_DEVICES:
            if os.path.exists(os.path.join(original, name)):
                open(os.path.join("/dev", name), "w").close()
                _mount(os.path.join(original, name), os.path.join("/dev", name), None, MS_BIND)
        for name in KEPT_FOLDERS:
            if os.path.isdir(os.path.join(original, name)):
                os.mkdir(os.path.join("/dev", name))
                _mount(os.path.join(original, name), os.path.join("/dev", name), None, MS_BIND | MS_REC)
        os.mkdir("/dev/pts")
        if os.getuid() == 0:
            # The machine's own terminals, so that one made before the isolation can still be opened.
            _mount(os.path.join(original, "pts"), "/dev/pts", None, MS_BIND | MS_REC)
        else:
            # An ordinary user may not open the machine's multiplexer through its folder: terminals of its
            # own, for the processes started from here.
            _mount("devpts", "/dev/pts", "devpts", MS_NOSUID, "newinstance,ptmxmode=0666,mode=0620")
        for name, target in KEPT_LINKS.items():
            os.symlink(target, os.path.join("/dev", name))
        _libc_call("umount2", _encoded(original), MNT_DETACH)
        os.rmdir(original)
    except OSError as error:
        return str(error)
    os.environ[ISOLATED_MARK] = "1"
    return ""


def port_problem(link):
    """Why the com link `link` is not safe to open, or None. Safe: a pseudo-terminal (one that has gone away
    counts too: only a pseudo-terminal can appear at its path), or a path with nothing behind it outside
    /dev, such as a test's own link to the terminal it has not made yet."""
    if not os.path.islink(link):
        return "is not a link"
    target = os.path.realpath(link)
    if PTY_PATH.fullmatch(target):
        return None
    if not os.path.lexists(target) and not target.startswith("/dev/"):
        return None
    return f"leads to {target}, which is not a pseudo-terminal"


def problems(prefix):
    """Every com link of the Wine prefix that is not safe to open, as "name: why"."""
    folder = os.path.join(prefix, "dosdevices")
    if not os.path.isdir(folder):
        return []
    found = []
    for name in sorted(os.listdir(folder)):
        if COM_NAME.fullmatch(name):
            problem = port_problem(os.path.join(folder, name))
            if problem:
                found.append(f"{name}: {problem}")
    return found


def refuse_real_ports(prefix):
    """The guard: raises RealPortMapped, naming each offending link, unless every COM port of the prefix maps
    to a pseudo-terminal or to nothing."""
    found = problems(prefix)
    if found:
        raise RealPortMapped(f"the Wine prefix {prefix} maps a COM port to something other than a "
                             f"pseudo-terminal, so no Windows program is started: {'; '.join(found)}")


def forget_real_ports(prefix):
    """Removes each com link of the prefix that the guard would refuse: Wine made it for one of the machine's
    devices in an earlier session, and keeps it in later ones. Only the links go; nothing they lead to is
    touched."""
    folder = os.path.join(prefix, "dosdevices")
    if not os.path.isdir(folder):
        return
    for name in os.listdir(folder):
        link = os.path.join(folder, name)
        if COM_NAME.fullmatch(name) and os.path.islink(link) and port_problem(link):
            os.remove(link)


def keep_from_serial_devices(prefix):
    """For a test that is about to start the Wine session of `prefix`: isolates this process (see
    isolate_from_serial_devices) and forgets the ports an earlier session mapped to the machine's devices."""
    why_not = isolate_from_serial_devices()
    if why_not:
        print(f"wine_ports: no private /dev ({why_not}); relying on the check alone", file=sys.stderr)
    forget_real_ports(prefix)


def start_session_and_guard(env):
    """Starts the Wine session of env's prefix, so that Wine has mapped whatever ports it maps by itself,
    then refuses (see refuse_real_ports) unless every one is a pseudo-terminal or nothing."""
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120, check=False)
    refuse_real_ports(env["WINEPREFIX"])


def _default_prefix():
    return os.environ.get("WINEPREFIX") or os.path.join(os.path.expanduser("~"), ".wine")


def main(argv):
    usage = "usage: wine_ports.py isolated -- COMMAND... | forget PREFIX | check PREFIX | run -- COMMAND..."
    if len(argv) == 2 and argv[0] == "forget":
        forget_real_ports(argv[1])
        return 0
    if len(argv) == 2 and argv[0] == "check":
        found = problems(argv[1])
        for problem in found:
            print(f"wine_ports: {argv[1]}: {problem}", file=sys.stderr)
        return 1 if found else 0
    if len(argv) >= 3 and argv[0] in ("isolated", "run") and argv[1] == "--":
        why_not = isolate_from_serial_devices()
        if why_not:
            print(f"wine_ports: no private /dev ({why_not}); relying on the check alone", file=sys.stderr)
        if argv[0] == "run":
            try:
                refuse_real_ports(_default_prefix())
            except RealPortMapped as refused:
                print(f"wine_ports: {refused}", file=sys.stderr)
                return 1
        os.execvp(argv[2], argv[2:])
    print(usage, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
