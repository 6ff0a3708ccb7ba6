"""Runs a Windows test program under Wine with COM ports it asks for, each on a pseudo-terminal made here.

The program writes requests on its standard output, one a line, and reads the answer on its standard input:

    korvane-pty: open COM40     a new pseudo-terminal; COM40 of the Wine prefix leads to it   -> "ready"
    korvane-pty: hang-up        the other side of the newest one closes, as an unplugged device -> "done"

Every other line the program writes is passed on. Everything runs where none of the machine's serial devices
can be seen, and the guard checks the prefix before the program starts and after each port is mapped. The
links made here are removed at the end; the exit status is the program's.

Usage: python3 wine_pty_ports.py -- COMMAND...   (COMMAND runs the program, e.g. wine_ports.py run -- wine X)
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import wine_ports  # noqa: E402

REQUEST = "korvane-pty: "
PORT_NAME = re.compile(r"COM[0-9]+")


def serve(command, prefix):
    links = []
    masters = []
    program = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    try:
        for line in program.stdout:
            if not line.startswith(REQUEST):
                sys.stdout.write(line)
                sys.stdout.flush()
                continue
            words = line[len(REQUEST):].split()
            if words[:1] == ["open"] and len(words) == 2 and PORT_NAME.fullmatch(words[1]):
                master, terminal = os.openpty()
                masters.append(master)
                link = os.path.join(prefix, "dosdevices", words[1].lower())
                if os.path.lexists(link):
                    os.remove(link)
                os.symlink(os.ttyname(terminal), link)
                os.close(terminal)
                links.append(link)
                wine_ports.refuse_real_ports(prefix)
                answer = "ready"
            elif words == ["hang-up"] and masters:
                os.close(masters.pop())
                answer = "done"
            else:
                answer = "refused"
            program.stdin.write(answer + "\n")
            program.stdin.flush()
        return program.wait()
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        for master in masters:
            os.close(master)
        for link in links:
            if os.path.lexists(link):
                os.remove(link)


def main(argv):
    if len(argv) < 2 or argv[0] != "--":
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    prefix = os.environ.get("WINEPREFIX") or os.path.join(os.path.expanduser("~"), ".wine")
    wine_ports.keep_from_serial_devices(prefix)
    wine_ports.refuse_real_ports(prefix)
    return serve(argv[1:], prefix)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
