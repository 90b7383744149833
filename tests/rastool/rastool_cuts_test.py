#!/usr/bin/env python3
"""Every cut of a run-length file inside its stream is caught.

A run-length file rastool wrote, cut at every length from its first stream
byte to one byte short of its end: `rastool convert` exits 2, names the rows
missing and leaves no output; with --partial it exits 0 with a warning and
writes the picture (the rows missing as 0); `info --check` marks the file
truncated and exits 1. Another writer's run-length file (Pillow's test file)
is cut at every length too, converted as a batch with and without --partial.

    rastool_cuts_test.py --rastool PATH --work FOLDER
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import unittest

ARGS = None
HERE = os.path.dirname(os.path.abspath(__file__))
OTHER = os.path.join(HERE, "..", "data", "pillow-rle-1bit.ras")  # tests/data/SOURCES.md


def run(folder, arguments):
    result = subprocess.run([ARGS.rastool] + arguments, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=60)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def picture_ppm(width, height):
    """Runs and noise, so the stream has literals, escapes (0x80) and runs."""
    rng = random.Random(5)
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            if (x // 6 + y) % 3 == 0:
                pixels += bytes((0x80, 0x80, 0x80))
            elif (x // 6 + y) % 3 == 1:
                pixels += bytes(rng.choice((0x80, 0x10, 0x33)) for _ in range(3))
            else:
                pixels += bytes((200, 10, 0x80))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels)


def stream_start(data):
    maptype = int.from_bytes(data[24:28], "big")
    return 32 + (int.from_bytes(data[28:32], "big") if maptype == 1 else 0)


class Cuts(unittest.TestCase):
    def cut_files(self, folder, data, prefix):
        start = stream_start(data)
        names = []
        for length in range(start, len(data)):
            name = "%s-%05d.ras" % (prefix, length)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data[:length])
            names.append(name)
        return names

    def test_every_cut_of_a_rastool_file(self):
        folder = os.path.join(ARGS.work, "rastool")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with open(os.path.join(folder, "source.ppm"), "wb") as f:
            f.write(picture_ppm(23, 7))
        for depth in ("8", "24"):
            whole = "whole-%s.ras" % depth
            status, text = run(folder, ["convert", "source.ppm", whole, "--rle", "--depth", depth])
            self.assertEqual(status, 0, text)
            with open(os.path.join(folder, whole), "rb") as f:
                data = f.read()
            names = self.cut_files(folder, data, "cut" + depth)
            self.assertGreater(len(names), 100)

            def convert(name):
                out = name + ".ppm"
                refused = run(folder, ["convert", name, out])
                left = os.path.exists(os.path.join(folder, out))
                partial = run(folder, ["convert", name, out, "--partial"])
                return name, refused, left, partial, os.path.exists(os.path.join(folder, out))

            with concurrent.futures.ThreadPoolExecutor(max_workers=min(16, os.cpu_count() or 2)) as pool:
                for name, refused, left, partial, written in pool.map(convert, names):
                    with self.subTest(name):
                        self.assertEqual(refused[0], 2, refused[1])
                        self.assertRegex(refused[1], r"(rows? \d+ .*(is|are) missing|no row is missing)")
                        self.assertFalse(left, name + ": an output was left")
                        self.assertEqual(partial[0], 0, partial[1])
                        self.assertIn("converted anyway (--partial), the missing rows as 0", partial[1])
                        self.assertTrue(written)
            status, text = run(folder, ["info", "--check"] + names)
            self.assertEqual(status, 1, text)
            # Each file's line, then convert's refusal of it in convert's words.
            lines = text.splitlines()
            self.assertEqual(len(lines), 2 * len(names))
            for name, line, said in zip(names, lines[0::2], lines[1::2]):
                self.assertIn("; truncated: the run-length stream ends", line)
                self.assertTrue(said.startswith("rastool: %s: the run-length stream ends" % name), said)
            self.assertEqual(run(folder, ["info", "--check", whole])[0], 0)

    def test_every_cut_of_another_writers_file(self):
        folder = os.path.join(ARGS.work, "other")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with open(OTHER, "rb") as f:
            data = f.read()
        names = self.cut_files(folder, data, "cut")
        status, text = run(folder, ["convert", "--to", "ppm", "--out-dir", "refused"] + names)
        self.assertEqual(status, 2, text)
        self.assertIn("rastool: 0 converted, %d failed" % len(names), text)
        self.assertEqual(os.listdir(os.path.join(folder, "refused")) if os.path.isdir(
            os.path.join(folder, "refused")) else [], [])
        status, text = run(folder, ["convert", "--to", "ppm", "--out-dir", "partial", "--partial"] + names)
        self.assertEqual(status, 0, text)
        self.assertEqual(text.count("converted anyway (--partial), the missing rows as 0"), len(names))
        self.assertEqual(len(os.listdir(os.path.join(folder, "partial"))), len(names))
        status, text = run(folder, ["info", "--check", OTHER])
        self.assertEqual(status, 0, text)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--rastool", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
