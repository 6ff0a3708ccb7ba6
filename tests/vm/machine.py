"""The small virtual machine: QEMU's command line, starting it, and stopping it through QMP.

The guest gets Debian's kernel (TCG: no KVM here), one emulated FTDI USB serial adapter on an xHCI
controller and one 16550 UART at the second legacy address (the guest's /dev/ttyS1), whose host ends are
pseudo-terminals that korvane-sim serves; its console (the first UART) and QMP are unix sockets. The host's
/ is shared read-only and the run's stage folder writable over 9p. Every command line passes the guard.
"""

import os
import signal
import subprocess
import time
from pathlib import Path

from qemu_guard import UnsafeQemuCommand, chardev_ids, refuse_unsafe_arguments  # noqa: F401 (for callers)
from qmp import Qmp, QmpError  # noqa: F401 (for callers)

QEMU = "qemu-system-x86_64"
# The USB adapter's QEMU id and serial number; udev names it usb-QEMU_QEMU_USB_SERIAL_<serial>-if00-port0.
ADAPTER_ID = "adapter"
ADAPTER_SERIAL = "KORVANE-VM-1"
ADAPTER_LINK = f"/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_{ADAPTER_SERIAL}-if00-port0"
# The chardevs that carry the two ports' bytes to the simulators.
ADAPTER_CHARDEV = "ftdi"
UART_CHARDEV = "uart"


def adapter_device():
    """The usb-serial device as device_add takes it; the command line gives the same."""
    return {"driver": "usb-serial", "id": ADAPTER_ID, "bus": "xhci.0", "chardev": ADAPTER_CHARDEV,
            "serial": ADAPTER_SERIAL}


def qemu_command(vmlinux, initramfs, stage, sockets):
    """QEMU's whole command line. It starts paused (-S), so the simulators can attach first."""
    device = ",".join([adapter_device()["driver"]] +
                      [f"{key}={value}" for key, value in adapter_device().items() if key != "driver"])
    return [
        QEMU, "-nodefaults", "-no-user-config", "-S", "-no-reboot", "-no-shutdown",
        "-machine", "pc", "-accel", "tcg", "-cpu", "max", "-smp", "1", "-m", "512", "-display", "none",
        "-kernel", str(vmlinux), "-initrd", str(initramfs),
        "-append", f"console=ttyS0 quiet panic=-1 korvane.stage={stage}",
        "-chardev", f"socket,id=console,path={sockets / 'console.sock'},server=on,wait=off",
        "-serial", "chardev:console",
        "-chardev", f"socket,id=qmp,path={sockets / 'qmp.sock'},server=on,wait=off",
        "-mon", "chardev=qmp,mode=control",
        "-chardev", f"pty,id={ADAPTER_CHARDEV}",
        "-device", "qemu-xhci,id=xhci",
        "-device", device,
        "-chardev", f"pty,id={UART_CHARDEV}",
        "-device", f"isa-serial,chardev={UART_CHARDEV},index=1",
        "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap,id=hostroot",
        "-virtfs", f"local,path={stage},mount_tag=stage,security_model=none,id=stage",
    ]


class Machine:
    """QEMU running the guest, paused until resume()."""

    def __init__(self, vmlinux, initramfs, stage, log_path):
        self.sockets = Path(stage)
        command = qemu_command(vmlinux, initramfs, stage, self.sockets)
        refuse_unsafe_arguments(command[1:])
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self._log,
                                        stderr=subprocess.STDOUT)
        try:
            self._wait_for_qmp_socket(log_path)
            self.qmp = Qmp(self.sockets / "qmp.sock", chardev_ids(command[1:]))
        except Exception:
            self._kill()
            self._log.close()
            raise

    def _wait_for_qmp_socket(self, log_path, timeout=60):
        """QEMU makes its sockets before it starts the guest; if it ends instead, what it said is the reason."""
        deadline = time.monotonic() + timeout
        while not (self.sockets / "qmp.sock").exists():
            if self.process.poll() is not None:
                raise RuntimeError(f"QEMU could not start (status {self.process.returncode}): "
                                   f"{Path(log_path).read_text().strip()}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"QEMU made no QMP socket within {timeout} s")
            time.sleep(0.05)

    def pty(self, chardev):
        return self.qmp.chardev_pty(chardev)

    def resume(self):
        self.qmp.execute("cont")

    def unplug_adapter(self, timeout=30):
        self.qmp.execute("device_del", {"id": ADAPTER_ID})
        if self.qmp.wait_event("DEVICE_DELETED", timeout,
                               lambda event: event.get("data", {}).get("device") == ADAPTER_ID) is None:
            raise RuntimeError(f"QEMU did not remove the adapter within {timeout} s")

    def plug_adapter(self):
        self.qmp.execute("device_add", adapter_device())

    def running(self):
        return self.process.poll() is None

    def stop(self, timeout=30):
        """Through QMP's quit; by the process id only if QEMU does not end."""
        if self.running():
            try:
                self.qmp.execute("quit")
            except Exception:
                pass
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self._kill()
        self.qmp.close()
        self._log.close()

    def _kill(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait()

