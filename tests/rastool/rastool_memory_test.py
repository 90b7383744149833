#!/usr/bin/env python3
"""Memory that runs out fails one file, never the process.

Run against the built rastool as a user runs it: an allocation that fails on
any thread, on a file's own workers or on a batch's, gives
"FILE: out of memory (needs N MiB)" and exit 2; the other files of a batch are
converted; no temporary file remains and no earlier output is touched.

    rastool_memory_test.py --rastool PATH [--emulator wine] [--sanitized] --work FOLDER

--sanitized: rastool is built with AddressSanitizer, which reserves its own
address space (no address-space limit is set then) and is told to let a
failed allocation return (allocator_may_return_null).
"""
import glob
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import cli_table
from cli_table import fresh_folder

ARGS = None
SANITIZED = False
MiB = 1 << 20


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def huge_png(width):
    """68 bytes: an RGB IHDR of width x 1 and a few bytes of image data."""
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, 1, 8, 2, 0, 0, 0)) +
            png_chunk(b"IDAT", zlib.compress(b"\0" * 20)) + png_chunk(b"IEND", b""))


def ppm(width, height, seed):
    pixels = bytes((x * 5 + y * 3 + c * 80 + seed) & 0xFF for y in range(height) for x in range(width)
                   for c in range(3))
    return b"P6\n%d %d\n255\n" % (width, height) + pixels


def sparse_pgm(path, width, height):
    """A PGM of zeros whose pixels take no room on the disk, but for two first
    pixels of levels 1 and 255, which make its PNG 8-bit grey (PNG is written
    at the fewest bits that hold the levels used: zeros alone take 1 bit)."""
    header = b"P5\n%d %d\n255\n" % (width, height)
    with open(path, "wb") as out:
        out.write(header + b"\1\xff")
        out.truncate(len(header) + width * height)


def temporaries(folder):
    return glob.glob(os.path.join(folder, "**", ".*.rastool-*"), recursive=True)


def environment():
    extra = {"WINEDEBUG": "-all"}
    if SANITIZED:
        extra["ASAN_OPTIONS"] = "allocator_may_return_null=1:" + os.environ.get("ASAN_OPTIONS", "")
    return dict(os.environ, **extra)


def run(folder, arguments, address_space=None):
    """Exit status and standard error; address_space: a limit in bytes (ulimit -v)."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
    prefix = [ARGS.emulator] if ARGS.emulator else []
    with tempfile.TemporaryFile() as errors:
        status = subprocess.run(prefix + [ARGS.rastool] + arguments, cwd=folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=errors, env=environment(), timeout=300,
                                preexec_fn=limit if address_space else None).returncode
        errors.seek(0)
        return status, errors.read().decode("utf-8", "replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class MemoryThatRunsOut(unittest.TestCase):
    def check_clean(self, folder, said):
        self.assertEqual(temporaries(folder), [], said)
        self.assertNotIn("terminate", said)

    def test_a_picture_too_wide_for_the_threads_memory_fails_its_file(self):
        # 60,000,000 grey pixels a row, 16 rows (960 MB): the picture fits,
        # but not with a compression buffer of each row on 32 threads.
        folder = fresh_folder("wide")
        sparse_pgm(os.path.join(folder, "wide.pgm"), 60000000, 16)
        with open(os.path.join(folder, "wide.png"), "wb") as old:
            old.write(b"old")
        status, said = run(folder, ["convert", "--jobs", "32", "wide.pgm", "wide.png"])
        self.assertEqual(status, 2, said)
        self.assertRegex(said, r"rastool: wide\.pgm: out of memory \(needs \d+ MiB\)\r?\n")
        self.assertEqual(read(os.path.join(folder, "wide.png")), b"old")
        self.check_clean(folder, said)
        # With as many threads as processors it converts, or fails the same way.
        status, said = run(folder, ["convert", "wide.pgm", "wide.png"])
        self.assertIn(status, (0, 2), said)
        if status == 2:
            self.assertRegex(said, r"rastool: wide\.pgm: out of memory \(needs \d+ MiB\)\r?\n")
        self.check_clean(folder, said)

    def test_a_batch_names_the_file_that_does_not_fit_and_converts_the_others(self):
        folder = fresh_folder("batch")
        good = ["good%d.ppm" % i for i in range(7)]
        for i, name in enumerate(good):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(ppm(40 + i, 30, i))
        # 500,000,000 RGB pixels a row: 1.4 GiB for one row.
        with open(os.path.join(folder, "huge.png"), "wb") as f:
            f.write(huge_png(500000000))
        names = good[:3] + ["huge.png"] + good[3:]
        for jobs in ("1", "2", "8"):
            out = os.path.join(folder, "out" + jobs)
            status, said = run(folder, ["convert", "--to", "pam", "--jobs", jobs, "--out-dir", "out" + jobs] + names)
            self.assertEqual(status, 2, said)
            self.assertRegex(said, r"rastool: huge\.png: [^\n]+\n")
            self.assertIn("7 converted, 1 failed", said)
            self.assertEqual(sorted(os.listdir(out)), sorted(n.replace(".ppm", ".pam") for n in good), said)
            for name in good:
                self.assertGreater(os.path.getsize(os.path.join(out, name.replace(".ppm", ".pam"))), 3000)
            self.check_clean(folder, said)

    @unittest.skipIf(sys.platform != "linux", "a pipe of Linux, and TMPDIR in memory")
    def test_a_stream_past_the_modules_reach_is_refused_as_it_passes(self):
        # 3 GiB of a Sun Raster file through a pipe: refused once it passes
        # 2 GiB - 1, not spooled to its end first.
        if ARGS.emulator:
            self.skipTest("a Linux pipe")
        folder = fresh_folder("stream")
        spool = tempfile.mkdtemp(prefix="rastool-spool-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
        self.addCleanup(shutil.rmtree, spool, True)
        header = struct.pack(">8I", 0x59A66A95, 32768, 32768, 24, 0, 1, 0, 0)
        block = bytes(4 * MiB)
        for source in ("-", "ras:-"):
            with self.subTest(source=source), tempfile.TemporaryFile() as errors:
                process = subprocess.Popen([ARGS.rastool, "convert", source, "out.ppm"], cwd=folder,
                                           stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=errors,
                                           env=dict(environment(), TMPDIR=spool))
                sent = 0
                try:
                    process.stdin.write(header)
                    sent = len(header)
                    while sent < 3 << 30:
                        process.stdin.write(block)
                        sent += len(block)
                    process.stdin.close()
                except BrokenPipeError:
                    pass
                status = process.wait(120)
                errors.seek(0)
                said = errors.read().decode("utf-8", "replace")
                self.assertEqual(status, 2, said)
                self.assertIn("it holds more than 2147483647 bytes, and the module reads Sun Raster files of at most "
                              "2147483647 bytes", said)
                self.assertLess(sent, (2 << 30) + 64 * MiB, "the stream was read past the limit")
                self.assertEqual(os.listdir(spool), [])
                self.assertFalse(os.path.exists(os.path.join(folder, "out.ppm")))

    @unittest.skipIf(sys.platform != "linux", "address-space limits of Linux")
    def test_under_every_address_space_limit_a_batch_ends_cleanly(self):
        if ARGS.emulator or SANITIZED:
            self.skipTest("wine and AddressSanitizer reserve address space of their own")
        folder = fresh_folder("limits")
        names = []
        for i, (width, height) in enumerate([(1500, 1000), (700, 500), (2000, 1500), (300, 200)]):
            names.append("p%d.ppm" % i)
            with open(os.path.join(folder, names[-1]), "wb") as f:
                f.write(ppm(width, height, i))
        sparse_pgm(os.path.join(folder, "wide.pgm"), 60000, 2000)
        names.append("wide.pgm")
        formats = ["png", "ras", "pam", "pgm"]
        reference = {}
        for format in formats:
            status, said = run(folder, ["convert", "--to", format, "--out-dir", "ref-" + format] + names)
            self.assertEqual(status, 0, said)
            for name in os.listdir(os.path.join(folder, "ref-" + format)):
                reference[format, name] = read(os.path.join(folder, "ref-" + format, name))
        ended = {0: 0, 2: 0}
        for limit in range(40, 400, 24):
            for format in formats:
                out = "lim-%s-%d" % (format, limit)
                status, said = run(folder, ["convert", "--to", format, "--jobs", "4", "--out-dir", out] + names,
                                   address_space=limit * MiB)
                case = "%s under %d MiB: %s" % (format, limit, said)
                self.assertIn(status, (0, 2), case)
                ended[status] += 1
                self.check_clean(folder, case)
                made = os.listdir(os.path.join(folder, out)) if os.path.isdir(os.path.join(folder, out)) else []
                for name in made:
                    self.assertEqual(read(os.path.join(folder, out, name)), reference[format, name], case)
                if status == 2 and "--out-dir" not in said:
                    for line in said.splitlines():
                        if ": " in line and "converted," not in line:
                            self.assertRegex(line, r"^rastool: [^:]+: ", case)
                    self.assertRegex(said, r"\d+ converted, \d+ failed", case)
        self.assertGreater(ended[2], 0, "no limit was low enough to matter")
        self.assertGreater(ended[0], 0, "no limit was high enough to convert")


if __name__ == "__main__":
    cli_table.main(globals())
