"""A small client of QEMU's machine protocol (QMP) over a unix socket: commands, their answers, and the
events QEMU sends in between. Every command passes the guard first."""

import json
import socket
import time

from qemu_guard import refuse_unsafe_command


class QmpError(Exception):
    pass


class Qmp:
    def __init__(self, path, declared_chardevs, timeout=60.0):
        """Connects to QEMU's QMP socket at `path` (waiting up to `timeout` seconds for QEMU to make it)."""
        self._declared = set(declared_chardevs)
        self._events = []
        self._buffer = b""
        deadline = time.monotonic() + timeout
        while True:
            self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                self._socket.connect(str(path))
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self._socket.close()
                if time.monotonic() > deadline:
                    raise QmpError(f"QEMU made no QMP socket at {path}")
                time.sleep(0.05)
        self._timeout = timeout
        self._socket.settimeout(timeout)
        greeting = self._message()
        if "QMP" not in greeting:
            raise QmpError(f"not a QMP greeting: {greeting}")
        self.execute("qmp_capabilities")

    def close(self):
        self._socket.close()

    def _message(self):
        """One whole message. A time-out while a message is half read keeps what came of it in the buffer."""
        while b"\n" not in self._buffer:
            chunk = self._socket.recv(65536)
            if not chunk:
                raise QmpError("QEMU closed the QMP socket")
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return json.loads(line)

    def execute(self, command, arguments=None):
        """Sends one command and returns its answer; events that come first are kept for wait_event."""
        refuse_unsafe_command(command, arguments, self._declared)
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        # A wait for an event may have left a short time-out on the socket; an answer gets the full one.
        self._socket.settimeout(self._timeout)
        self._socket.sendall(json.dumps(request).encode() + b"\n")
        while True:
            message = self._message()
            if "event" in message:
                self._events.append(message)
            elif "error" in message:
                raise QmpError(f"{command}: {message['error'].get('desc', message['error'])}")
            elif "return" in message:
                return message["return"]

    def wait_event(self, name, timeout, matches=lambda event: True):
        """The first event `name` for which `matches` holds, seen before or within `timeout` seconds; None
        when none came."""
        deadline = time.monotonic() + timeout
        while True:
            for event in self._events:
                if event["event"] == name and matches(event):
                    self._events.remove(event)
                    return event
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            self._socket.settimeout(remaining)
            try:
                message = self._message()
            except socket.timeout:
                continue
            if "event" in message:
                self._events.append(message)

    def chardev_pty(self, chardev_id):
        """The /dev/pts path of a pty chardev."""
        for chardev in self.execute("query-chardev"):
            if chardev["label"] == chardev_id:
                filename = chardev["filename"]
                if not filename.startswith("pty:"):
                    raise QmpError(f"chardev {chardev_id} is {filename}, not a pseudo-terminal")
                return filename[len("pty:"):]
        raise QmpError(f"no chardev {chardev_id}")
