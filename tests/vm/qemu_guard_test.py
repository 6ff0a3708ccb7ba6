"""The guard that keeps QEMU on pseudo-terminals and unix sockets (qemu_guard.py). Needs no QEMU: the guard
only reads command lines and QMP commands."""

import os
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import machine  # noqa: E402
from qemu_guard import UnsafeQemuCommand, chardev_ids, refuse_unsafe_arguments, refuse_unsafe_command  # noqa: E402

SAFE = ["-nodefaults", "-S", "-machine", "pc", "-kernel", "vmlinux",
        "-chardev", "socket,id=console,path=/tmp/x/console.sock,server=on,wait=off", "-serial", "chardev:console",
        "-chardev", "socket,id=qmp,path=/tmp/x/qmp.sock,server=on,wait=off", "-mon", "chardev=qmp,mode=control",
        "-chardev", "pty,id=ftdi", "-device", "qemu-xhci,id=xhci",
        "-device", "usb-serial,id=adapter,bus=xhci.0,chardev=ftdi",
        "-chardev", "pty,id=uart", "-device", "isa-serial,chardev=uart,index=1"]


def replaced(old, new):
    """SAFE with the argument `old` replaced by `new` (one argument or several)."""
    index = SAFE.index(old)
    return SAFE[:index] + (new if isinstance(new, list) else [new]) + SAFE[index + 1:]


class CommandLineTest(unittest.TestCase):
    def test_the_runs_own_command_line_passes(self):
        command = machine.qemu_command("/c/vmlinux", "/c/initramfs.cpio", "/tmp/korvane-vm.x", Path("/tmp/k"))
        refuse_unsafe_arguments(command[1:])
        self.assertEqual(chardev_ids(command[1:]), {"console", "qmp", "ftdi", "uart"})

    def test_ptys_and_unix_sockets_pass(self):
        refuse_unsafe_arguments(SAFE)

    def test_anything_that_could_reach_a_host_device_is_refused(self):
        cases = {
            "a host tty as chardev": replaced("pty,id=ftdi", "serial,id=ftdi,path=/dev/ttyUSB0"),
            "the tty back end": replaced("pty,id=ftdi", "tty,id=ftdi,path=/dev/ttyS0"),
            "a file": replaced("pty,id=uart", "file,id=uart,path=/dev/ttyS1"),
            "a pipe": replaced("pty,id=uart", "pipe,id=uart,path=/tmp/p"),
            "standard input and output": replaced("pty,id=uart", "stdio,id=uart"),
            "a parallel port": replaced("pty,id=uart", "parallel,id=uart,path=/dev/parport0"),
            "a TCP socket": replaced("pty,id=uart", "socket,id=uart,host=127.0.0.1,port=4444"),
            "a socket without a path": replaced("pty,id=uart", "socket,id=uart,server=on"),
            "a chardev that logs to a file": replaced("pty,id=uart", "pty,id=uart,logfile=/dev/ttyS0"),
            "a chardev without an id": replaced("pty,id=uart", "pty"),
            "-serial to a host device": replaced("chardev:console", "/dev/ttyS0"),
            "-serial to the monitor and stdio": replaced("chardev:console", "mon:stdio"),
            "-serial to an undeclared chardev": replaced("chardev:console", "chardev:other"),
            "-parallel to a host device": SAFE + ["-parallel", "/dev/parport0"],
            "-monitor on stdio": SAFE + ["-monitor", "stdio"],
            "-qmp on a TCP port": SAFE + ["-qmp", "tcp:127.0.0.1:4444"],
            "a device on an undeclared chardev": replaced("isa-serial,chardev=uart,index=1",
                                                          "isa-serial,chardev=hostport,index=1"),
            "a monitor without a chardev": replaced("chardev=qmp,mode=control", "mode=control"),
            "a host USB device": SAFE + ["-device", "usb-host,vendorid=0x0403,productid=0x6001"],
            "USB redirection": SAFE + ["-device", "usb-redir,chardev=uart"],
            "PCI passthrough": SAFE + ["-device", "vfio-pci,host=00:1f.0"],
            "-usbdevice": SAFE + ["-usbdevice", "host:0403:6001"],
            "a command line read from a file": SAFE + ["-readconfig", "/tmp/more.cfg"],
            "a disk image given bare": SAFE + ["/dev/ttyS0"],
            "an option with no value at the end": SAFE + ["-serial"],
            "QEMU's own default devices": [argument for argument in SAFE if argument != "-nodefaults"],
        }
        for what, arguments in cases.items():
            with self.subTest(what):
                with self.assertRaises(UnsafeQemuCommand):
                    refuse_unsafe_arguments(arguments)

    def test_as_a_program_it_exits_1_and_names_what_it_refuses(self):
        unsafe = subprocess.run([sys.executable, str(HERE / "qemu_guard.py"),
                                 *replaced("pty,id=ftdi", "serial,id=ftdi,path=/dev/ttyUSB0")],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(unsafe.returncode, 1)
        self.assertIn("serial,id=ftdi,path=/dev/ttyUSB0", unsafe.stderr)
        safe = subprocess.run([sys.executable, str(HERE / "qemu_guard.py"), *SAFE], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual((safe.returncode, safe.stderr), (0, ""))


class QmpCommandTest(unittest.TestCase):
    declared = {"ftdi", "uart", "qmp", "console"}

    def test_plugging_the_adapter_back_passes(self):
        refuse_unsafe_command("device_add", machine.adapter_device(), self.declared)
        refuse_unsafe_command("device_del", {"id": machine.ADAPTER_ID}, self.declared)
        refuse_unsafe_command("quit", None, self.declared)

    def test_commands_that_make_chardevs_or_pass_devices_through_are_refused(self):
        cases = {
            "chardev-add": ("chardev-add", {"id": "x", "backend": {"type": "serial",
                                                                   "data": {"device": "/dev/ttyS0"}}}),
            "chardev-change": ("chardev-change", {"id": "ftdi", "backend": {"type": "file"}}),
            "the human monitor": ("human-monitor-command", {"command-line": "chardev-add serial,id=x"}),
            "a device on an undeclared chardev": ("device_add", {"driver": "usb-serial", "chardev": "x"}),
            "a host USB device": ("device_add", {"driver": "usb-host", "hostbus": 1, "hostaddr": 2}),
        }
        for what, (command, arguments) in cases.items():
            with self.subTest(what):
                with self.assertRaises(UnsafeQemuCommand):
                    refuse_unsafe_command(command, arguments, self.declared)


if __name__ == "__main__":
    os.chdir(HERE)
    unittest.main()
