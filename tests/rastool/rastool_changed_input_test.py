#!/usr/bin/env python3
"""A Sun Raster file that changes between rastool's check and the module's
load is refused.

rastool checks a file, then the module opens it again by name. Each case runs
a conversion under strace with the last open of the input (the module's)
held back for a moment (-e inject=openat:delay_enter), changes the file in
that moment (cut in place, rewritten in place with other bytes of the same
size, replaced by a rename), and expects exit 2 with "changed while it was
read", the existing OUT as it was and no temporary left. A conversion with
the delay and no change must still give the right bytes.

    rastool_changed_input_test.py --rastool PATH --work FOLDER
"""
import os
import shutil
import struct
import subprocess
import time
import unittest

import cli_table

ARGS = None
# LeakSanitizer cannot run under ptrace: the sanitizer builds run these without it.
TRACED = dict(os.environ, ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))
MAGIC = 0x59A66A95
PRECIOUS = b"precious\n"
DELAY_US = 1500000


def raster(width, height, ras_type, pixels):
    return struct.pack(">8I", MAGIC, width, height, 8, len(pixels), ras_type, 0, 0) + pixels


PLAIN = raster(200, 100, 1, bytes((x * 3 + y) & 0xFF for y in range(100) for x in range(200)))
RLE = raster(200, 100, 2, b"".join(bytes([0x80, 199, y]) for y in range(100)))


def cut_in_place(path, data):
    with open(path, "r+b") as f:
        f.truncate(len(data) // 2)


def rewrite_in_place(path, data):
    with open(path, "r+b") as f:
        f.seek(32)
        f.write(bytes(len(data) - 32))


def replace_by_rename(path, data):
    other = path + ".new"
    with open(other, "wb") as f:
        f.write(data[:32] + bytes(len(data) - 32))
    os.rename(other, path)


CHANGES = [("cut in place", cut_in_place), ("rewritten in place", rewrite_in_place),
           ("replaced by a rename", replace_by_rename)]


def opens_of(folder, name, out):
    trace = os.path.join(folder, "trace")
    subprocess.run(["strace", "-f", "-qq", "-o", trace, "-P", name, "-e", "trace=openat",
                    ARGS.rastool, "convert", name, out], cwd=folder, check=True, capture_output=True, env=TRACED)
    with open(trace) as lines:
        count = sum(1 for line in lines if "openat(" in line)
    os.remove(trace)
    return count


def held_back_run(folder, name, out, change, data):
    """Runs the conversion with the module's open of name delayed, changes the
    file meanwhile (change None: leaves it); exit status and message."""
    last = opens_of(folder, name, out)
    with open(os.path.join(folder, out), "wb") as f:
        f.write(PRECIOUS)
    process = subprocess.Popen(
        ["strace", "-f", "-qq", "-o", "/dev/null", "-P", name, "-e", "trace=openat", "-e",
         "inject=openat:delay_enter=%d:when=%d" % (DELAY_US, last), ARGS.rastool, "convert", name, out],
        cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=TRACED)
    time.sleep(DELAY_US / 3e6)
    if change is not None:
        change(os.path.join(folder, name), data)
    _, said = process.communicate(timeout=60)
    lines = said.decode(errors="replace").splitlines(keepends=True)
    return process.returncode, "".join(line for line in lines if not line.startswith("strace: "))


class ChangedInput(unittest.TestCase):
    def test_changes_between_the_check_and_the_load(self):
        for kind, data in (("plain", PLAIN), ("run-length", RLE)):
            for change_name, change in CHANGES:
                with self.subTest(kind=kind, change=change_name):
                    folder = os.path.join(ARGS.work, "%s-%s" % (kind, change_name.replace(" ", "-")))
                    shutil.rmtree(folder, ignore_errors=True)
                    os.makedirs(folder)
                    with open(os.path.join(folder, "in.ras"), "wb") as f:
                        f.write(data)
                    status, said = held_back_run(folder, "in.ras", "out.ppm", change, data)
                    self.assertEqual(status, 2, said)
                    self.assertIn("rastool: in.ras: changed while it was read", said)
                    with open(os.path.join(folder, "out.ppm"), "rb") as f:
                        self.assertEqual(f.read(), PRECIOUS)
                    self.assertEqual(sorted(os.listdir(folder)), ["in.ras", "out.ppm"])

    def test_no_change_converts(self):
        folder = os.path.join(ARGS.work, "unchanged")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with open(os.path.join(folder, "in.ras"), "wb") as f:
            f.write(RLE)
        status, said = held_back_run(folder, "in.ras", "out.pgm", None, RLE)
        self.assertEqual((status, said), (0, ""))
        with open(os.path.join(folder, "out.pgm"), "rb") as f:
            self.assertEqual(f.read(), b"P5\n200 100\n255\n" + b"".join(bytes([y]) * 200 for y in range(100)))


if __name__ == "__main__":
    cli_table.main(globals())
