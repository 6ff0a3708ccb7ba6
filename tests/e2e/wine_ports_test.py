"""The guard that keeps Windows programs under Wine away from the machine's serial devices (wine_ports.py).

Runs without Wine: a Wine prefix is, for the guard, a folder whose dosdevices holds the com links.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import wine_ports

HERE = os.path.dirname(os.path.abspath(__file__))
GUARD = os.path.join(HERE, "wine_ports.py")


class PrefixTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="korvane-wine-ports.")
        self.prefix = os.path.join(self.work.name, "prefix")
        os.makedirs(os.path.join(self.prefix, "dosdevices"))
        self.pty_master, self.pty = os.openpty()

    def tearDown(self):
        os.close(self.pty_master)
        os.close(self.pty)
        self.work.cleanup()

    def link(self, name, target):
        os.symlink(target, os.path.join(self.prefix, "dosdevices", name))

    def refused(self):
        return sorted(problem.split(":")[0] for problem in wine_ports.problems(self.prefix))


class GuardTest(PrefixTest):
    def test_only_pseudo_terminals_and_nothing_pass(self):
        terminal = os.ttyname(self.pty)
        via = os.path.join(self.work.name, "com-link")
        os.symlink(terminal, via)
        null_via = os.path.join(self.work.name, "null-link")
        plain_file = os.path.join(self.work.name, "plain")
        open(plain_file, "w").close()
        os.symlink("/dev/null", null_via)
        cases = {
            "com1": (terminal, True),
            "com2": (via, True),  # through the test's own link to the simulator's terminal
            "com3": (os.path.join(self.work.name, "not-made-yet"), True),  # nothing there
            "com4": ("/dev/pts/999", True),  # a terminal that has gone away
            "com5": ("/dev/ttyS0", False),  # the console on many machines, whether or not it exists here
            "com6": ("/dev/null", False),
            "com7": (null_via, False),
            "com8": (plain_file, False),
            "COM9": ("/dev/zero", False),
            "com10": ("/dev/ttyUSB7", False),  # a device that may appear when something is plugged in
            "c:": ("/dev/null", True),  # not a COM port
        }
        for name, (target, _) in cases.items():
            self.link(name, target)
        expected = sorted(name for name, (_, safe) in cases.items() if not safe)
        self.assertEqual(self.refused(), expected)
        with self.assertRaises(wine_ports.RealPortMapped) as refusal:
            wine_ports.refuse_real_ports(self.prefix)
        self.assertIn("com5: leads to /dev/ttyS0", str(refusal.exception))

    def test_a_com_entry_that_is_not_a_link_is_refused(self):
        open(os.path.join(self.prefix, "dosdevices", "com2"), "w").close()
        self.assertEqual(self.refused(), ["com2"])

    def test_forget_removes_only_the_unsafe_links(self):
        self.link("com1", os.ttyname(self.pty))
        self.link("com3", "/dev/ttyS0")
        self.link("c:", "../drive_c")
        wine_ports.forget_real_ports(self.prefix)
        self.assertEqual(sorted(os.listdir(os.path.join(self.prefix, "dosdevices"))), ["c:", "com1"])
        self.assertEqual(self.refused(), [])


class RunTest(PrefixTest):
    """The launcher that CTest starts every Windows test program through."""

    def run_guarded(self):
        marker = os.path.join(self.work.name, "started")
        if os.path.exists(marker):
            os.remove(marker)
        result = subprocess.run([sys.executable, GUARD, "run", "--", "touch", marker],
                                env=dict(os.environ, WINEPREFIX=self.prefix), capture_output=True, text=True,
                                timeout=60)
        return result, os.path.exists(marker)

    def test_the_program_starts_only_when_every_port_is_safe(self):
        self.link("com1", os.ttyname(self.pty))
        result, started = self.run_guarded()
        self.assertEqual((result.returncode, started), (0, True), result.stderr)

        self.link("com2", "/dev/null")
        result, started = self.run_guarded()
        self.assertEqual((result.returncode, started), (1, False))
        self.assertIn("com2: leads to /dev/null", result.stderr)


class IsolationTest(unittest.TestCase):
    def test_no_serial_device_is_visible_and_terminals_still_work(self):
        probe = ("import glob, os\n"
                 "print(sorted(glob.glob('/dev/ttyS*') + glob.glob('/dev/ttyUSB*') + glob.glob('/dev/ttyACM*')))\n"
                 "master, terminal = os.openpty()\n"
                 "print(os.ttyname(terminal).startswith('/dev/pts/'))\n"
                 "print(open('/dev/null', 'w').write('x'))\n")
        result = subprocess.run([sys.executable, GUARD, "isolated", "--", sys.executable, "-c", probe],
                                capture_output=True, text=True, timeout=60)
        if "no private /dev" in result.stderr and os.getuid() != 0:
            self.skipTest(f"this user may not make a private mount namespace: {result.stderr.strip()}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split("\n")[:3], ["[]", "True", "1"], result.stderr)
        self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
