"""Keeps the virtual machine away from the host's own serial devices.

QEMU can connect an emulated port to almost anything: a host tty (-chardev serial / tty, -serial /dev/ttyS0),
a file, a pipe, the console, a network address, or a whole USB device of the host (usb-host). The tests give
it only pseudo-terminals (whose other side korvane-sim serves) and unix sockets (QMP and the guest's
console). refuse_unsafe_arguments() is the guard: tests/vm/run calls it on the whole command line before
QEMU starts, and refuse_unsafe_command() on every QMP command before it is sent.

As a program: qemu_guard.py ARGUMENTS... exits 1, naming what it refuses, unless the arguments are safe.
"""

import sys

# The only chardev back ends allowed: a pseudo-terminal QEMU makes itself, and a unix socket.
SAFE_CHARDEV_BACKENDS = ("pty", "socket")
# Options whose value names where a default device of that kind goes: only a declared chardev, or none.
CHARDEV_ROUTED_OPTIONS = ("-serial", "-parallel", "-monitor", "-qmp", "-qmp-pretty", "-debugcon")
# Options that hand a host device to the guest, or take the command line from elsewhere: never used.
REFUSED_OPTIONS = ("-usbdevice", "-readconfig", "-pidfile", "-daemonize", "-hda", "-hdb", "-drive", "-pflash",
                   "-mtdblock", "-sd", "-net", "-netdev", "-nic", "-audiodev", "-soundhw", "-add-fd")
# Devices that pass a device of the host through, or that take a chardev of their own making.
REFUSED_DEVICES = ("usb-host", "vfio-pci", "vfio-platform", "u2f-passthru", "usb-redir", "pci-assign",
                   "ccid-card-passthru", "vhost-user", "usb-braille")
# The options that take no value; every other option takes the argument after it.
FLAG_OPTIONS = ("-S", "-nodefaults", "-no-user-config", "-no-reboot", "-no-shutdown", "-nographic",
                "-snapshot", "-no-hpet", "-no-acpi", "-enable-kvm")
# QMP commands that would make or change a chardev, or reach the human monitor's whole language.
REFUSED_COMMANDS = ("chardev-add", "chardev-change", "human-monitor-command", "getfd", "add-fd")


class UnsafeQemuCommand(Exception):
    pass


def _options(text):
    """'pty,id=ftdi' -> ('pty', {'id': 'ftdi'}); a first field with '=' counts as an option too."""
    fields = text.split(",")
    first = fields[0]
    options = {}
    for field in fields if "=" in first else fields[1:]:
        key, _, value = field.partition("=")
        options[key] = value
    return ("" if "=" in first else first), options


def _pairs(arguments):
    """(option, value) for every option; value is None for a flag. An argument that is no option where one
    is due (QEMU would take it for a disk image) is refused."""
    index = 0
    while index < len(arguments):
        option = arguments[index]
        if not option.startswith("-"):
            raise UnsafeQemuCommand(f"unexpected argument {option!r}")
        option = "-" + option.lstrip("-")  # QEMU takes --opt as -opt
        if option in FLAG_OPTIONS:
            yield option, None
            index += 1
            continue
        if index + 1 >= len(arguments):
            raise UnsafeQemuCommand(f"{option} has no value")
        yield option, arguments[index + 1]
        index += 2


def chardev_ids(arguments):
    """The ids of the chardevs the command line declares."""
    return {_options(value)[1].get("id") for option, value in _pairs(arguments) if option == "-chardev"}


def _check_chardev(value):
    backend, options = _options(value)
    if backend not in SAFE_CHARDEV_BACKENDS:
        raise UnsafeQemuCommand(f"-chardev {value}: only pty and unix socket back ends are allowed")
    if not options.get("id"):
        raise UnsafeQemuCommand(f"-chardev {value}: no id")
    if backend == "socket" and (not options.get("path") or "host" in options or "port" in options):
        raise UnsafeQemuCommand(f"-chardev {value}: a socket must be a unix socket (path=)")
    if "logfile" in options or "mux" in options:
        raise UnsafeQemuCommand(f"-chardev {value}: no log files or multiplexing")


def refuse_unsafe_arguments(arguments):
    """Raises UnsafeQemuCommand unless every chardev QEMU would use is a pty or a unix socket, every
    device that takes a chardev names a declared one, no host device is passed through, and QEMU adds no
    default devices of its own (-nodefaults)."""
    arguments = list(arguments)
    declared = set()
    nodefaults = False
    for option, value in _pairs(arguments):
        if option == "-nodefaults":
            nodefaults = True
        elif option == "-chardev":
            _check_chardev(value)
            declared.add(_options(value)[1]["id"])
        elif option in REFUSED_OPTIONS:
            raise UnsafeQemuCommand(f"{option} is not allowed")
    if not nodefaults:
        raise UnsafeQemuCommand("-nodefaults is missing: QEMU would add a serial port of its own")
    for option, value in _pairs(arguments):
        if option in CHARDEV_ROUTED_OPTIONS:
            if value != "none" and not value.startswith("chardev:"):
                raise UnsafeQemuCommand(f"{option} {value}: only chardev:ID or none")
            if value != "none" and value.split(":", 1)[1] not in declared:
                raise UnsafeQemuCommand(f"{option} {value}: no such chardev")
        elif option in ("-device", "-mon"):
            refuse_unsafe_device(value, declared, option)


def refuse_unsafe_device(value, declared, option="-device"):
    """A device (or monitor) given on the command line or to device_add: no passthrough device, and a
    chardev only by the id of a declared one."""
    if isinstance(value, dict):
        driver = value.get("driver", "")
        options = {key: str(item) for key, item in value.items() if key != "driver"}
    else:
        driver, options = _options(value)
    if option == "-device" and (driver in REFUSED_DEVICES or driver.startswith("vfio")):
        raise UnsafeQemuCommand(f"{option} {driver}: passes a host device through")
    chardev = options.get("chardev")
    if option == "-mon" and not chardev:
        raise UnsafeQemuCommand(f"-mon {value}: a monitor only on a declared chardev")
    if chardev is not None and chardev not in declared:
        raise UnsafeQemuCommand(f"{option} {value}: chardev {chardev!r} is not declared")


def refuse_unsafe_command(command, arguments, declared):
    """A QMP command about to be sent: never one that makes a chardev, and device_add only as above."""
    if command in REFUSED_COMMANDS:
        raise UnsafeQemuCommand(f"QMP {command} is not allowed")
    if command == "device_add":
        refuse_unsafe_device(dict(arguments or {}), declared)


def main(arguments):
    try:
        refuse_unsafe_arguments(arguments)
    except UnsafeQemuCommand as error:
        print(f"qemu_guard: refused: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
