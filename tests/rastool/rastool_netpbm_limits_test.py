#!/usr/bin/env python3
"""netpbm files that hold no picture, or less than their header says, are
refused at once: exit 2, a message naming the file and the cause, no output,
an existing OUT kept, and no time spent on rows that are not there.

One table of files, each converted to every output format rastool writes
(from a path and from standard input) and shown by `info`, as a person runs
rastool:

    rastool_netpbm_limits_test.py --rastool PATH [--emulator wine] --work FOLDER
"""
import os
import shutil
import subprocess
import unittest

import cli_table

ARGS = None
PRECIOUS = b"precious\n"
# Longer than any refusal takes; a run that reaches it loops over rows the
# file does not hold (P1 0 2147483647 once took 90 s).
HANG = 60

NO_PIXELS = "the image has no pixels"
CUT = "the file ends before its last row"
# name, file, what the message says
REFUSED = [
    # 16 bytes of plain PBM, 2147483647 rows of width 0
    ("plain-pbm-0-by-2147483647", b"P1 0 2147483647\n", NO_PIXELS + " (the header says 0 x 2147483647)"),
    ("plain-pbm-0-by-3", b"P1 0 3\n", NO_PIXELS + " (the header says 0 x 3)"),
    ("binary-pbm-5-by-0", b"P4 5 0\n", NO_PIXELS + " (the header says 5 x 0)"),
    ("plain-pgm-7-by-0", b"P2 7 0 255\n", NO_PIXELS + " (the header says 7 x 0)"),
    ("binary-pgm-0-by-7", b"P5 0 7 255\n", NO_PIXELS + " (the header says 0 x 7)"),
    ("binary-ppm-0-by-3", b"P6 0 3 255\n", NO_PIXELS + " (the header says 0 x 3)"),
    ("pam-width-0", b"P7\nWIDTH 0\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR\n", NO_PIXELS),
    ("pam-without-width", b"P7\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR\nab", "the PAM header lacks WIDTH"),
    ("pam-without-height", b"P7\nWIDTH 2\nDEPTH 1\nMAXVAL 255\nENDHDR\nab", "the PAM header lacks HEIGHT"),
    ("pam-without-any-size", b"P7\nMAXVAL 255\nENDHDR\n", "the PAM header lacks WIDTH, HEIGHT, DEPTH"),
    # headers of gigabytes in a few bytes: checked against the file's size
    # before any memory is taken for the picture
    ("binary-pgm-30000-squared", b"P5 30000 30000 255\n" + bytes(64),
     CUT + " (30000 x 30000 pixels need at least 900000000 bytes, the file has 83)"),
    ("plain-pbm-1-by-2147483647", b"P1 1 2147483647\n1",
     CUT + " (1 x 2147483647 pixels need at least 2147483647 bytes, the file has 17)"),
    ("plain-ppm-40000-by-40000", b"P3 40000 40000 255\n1 2 3\n",
     CUT + " (40000 x 40000 pixels need at least 4800000000 bytes, the file has 25)"),
]
OUTPUTS = ["ppm", "pgm", "pbm", "pam", "png", "ras"]


def command(arguments):
    return ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.rastool] + arguments


def run(folder, arguments, stdin=None):
    """rastool in folder: (exit status, standard output, standard error)."""
    done = subprocess.run(command(arguments), cwd=folder, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=HANG)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


class RefusedAtOnce(unittest.TestCase):
    def folder(self, name):
        path = os.path.join(ARGS.work, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    def test_convert_keeps_out(self):
        for name, data, message in REFUSED:
            for extension in OUTPUTS:
                with self.subTest(file=name, to=extension):
                    folder = self.folder(name + "-" + extension)
                    with open(os.path.join(folder, "in.pnm"), "wb") as f:
                        f.write(data)
                    out = "out." + extension
                    with open(os.path.join(folder, out), "wb") as f:
                        f.write(PRECIOUS)
                    status, said, errors = run(folder, ["convert", "in.pnm", out])
                    self.assertEqual(status, 2, errors)
                    self.assertIn("rastool: in.pnm: " + message, errors)
                    self.assertNotIn("runtime error", errors)
                    self.assertEqual(said, b"")
                    with open(os.path.join(folder, out), "rb") as f:
                        self.assertEqual(f.read(), PRECIOUS)
                    with open(os.path.join(folder, "in.pnm"), "rb") as f:
                        self.assertEqual(f.read(), data)
                    self.assertEqual(sorted(os.listdir(folder)), sorted(["in.pnm", out]))

    def test_standard_input_to_standard_output(self):
        for name, data, message in REFUSED:
            with self.subTest(file=name):
                status, said, errors = run(self.folder(name + "-stream"), ["convert", "-", "ppm:-"], stdin=data)
                self.assertEqual(status, 2, errors)
                self.assertIn(": " + message, errors)
                self.assertEqual(said, b"")

    def test_info(self):
        for name, data, message in REFUSED:
            if CUT in message:
                continue  # the header alone is sound: info shows it
            with self.subTest(file=name):
                folder = self.folder(name + "-info")
                with open(os.path.join(folder, "in.pnm"), "wb") as f:
                    f.write(data)
                status, said, errors = run(folder, ["info", "in.pnm"])
                self.assertEqual(status, 2, errors)
                self.assertIn("rastool: in.pnm: " + message, errors)
                self.assertEqual(said, b"")

    def test_block_device_is_held_to_its_size(self):
        """A disk read in place has a size as a file has: a header that asks
        for more is refused before the picture's memory is taken."""
        if ARGS.emulator or os.geteuid() != 0 or shutil.which("losetup") is None:
            self.skipTest("needs a loop device: Linux, as root")
        folder = self.folder("block-device")
        image = os.path.join(folder, "disk.img")
        with open(image, "wb") as f:
            f.write({name: data for name, data, _ in REFUSED}["binary-pgm-30000-squared"].ljust(1 << 20, b"\0"))
        made = subprocess.run(["losetup", "--find", "--show", image], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        if made.returncode != 0:
            self.skipTest("no loop device can be made here")
        device = made.stdout.decode().strip()
        try:
            status, said, errors = run(folder, ["convert", "pgm:" + device, "out.png"])
        finally:
            subprocess.run(["losetup", "--detach", device], check=True)
        self.assertEqual(status, 2, errors)
        self.assertIn("rastool: %s: %s (30000 x 30000 pixels need at least 900000000 bytes, the file has 1048576)"
                      % (device, CUT), errors)
        self.assertEqual(sorted(os.listdir(folder)), ["disk.img"])


if __name__ == "__main__":
    cli_table.main(globals())
