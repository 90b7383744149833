#!/usr/bin/env python3
"""A batch of a few thousand files keeps every rule about where its outputs go.

    rastool_batch_test.py --rastool PATH [--emulator wine] --work FOLDER

`convert --to pgm` over thousands of small Sun Raster files, among which lie
inputs whose outputs would be other inputs (by name, by a hard link, by the
folder spelt another way) and inputs whose outputs would be the output of an
earlier input. Each of those is one failure with its own line; every other
file is converted exactly as `convert IN OUT` converts it, and no input
changes. Under wine (--emulator) the batch has fewer files: wine starts each
file's work slowly, and the rules are the same.
"""
import os
import shutil
import struct
import unittest

import cli_table

ARGS = None


def raster(width, height, seed):
    pixels = bytes((seed + x * 7 + y * 13) & 0xFF for y in range(height) for x in range(width))
    return struct.pack(">8I", 0x59A66A95, width, height, 8, width * height, 1, 0, 0) + pixels


def run(folder, arguments):
    return cli_table.run_said(folder, arguments, timeout=600)


PGM = b"P5\n2 2\n255\n\x01\x02\x03\x04"


class Batch(unittest.TestCase):
    def test_thousands_of_files_keep_the_rules_of_where_outputs_go(self):
        folder = os.path.join(ARGS.work, "batch")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "sub"))
        fillers = 100 if ARGS.emulator else 3000
        files = {}
        for i in range(fillers):
            files["f%05d.ras" % i] = raster(2, 2, i)
        # Inputs whose outputs are inputs, and inputs sharing one output.
        files.update({"a.ras": raster(2, 2, 1), "a.pgm": PGM, "b.ras": raster(2, 2, 2), "b.ppm": b"P6\n1 1\n255\n\1\2\3",
                      "k.bin": raster(2, 2, 3), "k.ras": raster(2, 2, 4), "c.ras": raster(2, 2, 5), "d.pgm": PGM})
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        os.link(os.path.join(folder, "d.pgm"), os.path.join(folder, "c.pgm"))
        names = sorted(n for n in files if n.startswith("f"))
        # The special cases spread through the list, each where it matters:
        # a.ras's output is the input a.pgm, named later; c.ras's output c.pgm
        # is d.pgm under another name; sub/../b.ras writes where b.ras did.
        special = ["a.ras", "b.ras", "c.ras", "ras:k.bin", "k.ras", "b.ppm", "a.pgm", "sub/../b.ras", "d.pgm"]
        arguments = []
        for i, name in enumerate(names):
            arguments.append(name)
            if i % (len(names) // len(special)) == 0 and special:
                arguments.append(special.pop(0))
        arguments += special
        status, text = run(folder, ["convert", "--to", "pgm", "--jobs", "4"] + arguments)
        self.assertEqual(status, 2, text[-2000:])
        refusals = [
            "rastool: a.ras: its output a.pgm is a.pgm; rastool does not write over an input",
            "rastool: c.ras: its output c.pgm is d.pgm; rastool does not write over an input",
            "rastool: a.pgm: its output a.pgm is the file itself; rastool does not write over an input",
            "rastool: d.pgm: its output d.pgm is the file itself; rastool does not write over an input",
            "rastool: k.ras: k.pgm is also the output of ras:k.bin, an earlier input",
            "rastool: b.ppm: b.pgm is also the output of b.ras, an earlier input",
            "rastool: sub/../b.ras: sub/../b.pgm is also the output of b.ras, an earlier input",
        ]
        lines = text.splitlines()
        for refusal in refusals:
            self.assertIn(refusal, lines)
        converted = fillers + 2  # the fillers, b.ras and k.bin
        self.assertEqual(lines[-1], "rastool: %d converted, %d failed" % (converted, len(refusals)))
        self.assertEqual(len(lines), len(refusals) + 1, text[-2000:])
        for name, data in files.items():
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), data, name + " changed")
        # The first of two inputs with one output wrote it; each output is what
        # a single convert writes.
        for source, output in [("b.ras", "b.pgm"), ("ras:k.bin", "k.pgm"), (names[0], names[0][:-4] + ".pgm"),
                               (names[-1], names[-1][:-4] + ".pgm")]:
            self.assertEqual(run(folder, ["convert", source, "single.pgm"])[0], 0, source)
            with open(os.path.join(folder, "single.pgm"), "rb") as f:
                single = f.read()
            with open(os.path.join(folder, output), "rb") as f:
                self.assertEqual(f.read(), single, output)


if __name__ == "__main__":
    cli_table.main(globals())
