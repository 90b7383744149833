#!/usr/bin/env python3
"""The depth rastool writes a PNG at, as a user converts files.

    rastool_png_depths_test.py --rastool PATH [--emulator wine] --work FOLDER

PNG to PNG keeps a palette file's depth (1, 2, 4 and 8 bits) and a grey
file's (1 bit, interlaced or not; 2 bits); 16 evenly spaced greys become
4-bit grey; `--colors N` to PNG writes the fewest palette bits that hold the
colours. Each output's IHDR is read, its pixels are compared with the
input's by `rastool compare` and, on Linux, by netpbm's pngtopnm.
"""
import os
import shutil
import struct
import subprocess
import unittest
import zlib

import cli_table
from cli_table import run_said as run

ARGS = None
SIGNATURE = b"\x89PNG\r\n\x1a\n"
W, H = 13, 5


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack(values, depth):
    per, out = 8 // depth, bytearray()
    for i in range(0, len(values), per):
        b = 0
        for j in range(per):
            b = b << depth | (values[i + j] if i + j < len(values) else 0)
        out.append(b)
    return bytes(out)


def png(depth, colour_type, rows, palette=b"", interlaced=False):
    """rows: each row's samples; an interlaced file holds them as Adam7's passes."""
    def filtered(lines):
        return b"".join(b"\0" + pack(line, depth) for line in lines if line)
    if interlaced:
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
        data = b"".join(filtered([row[x0::dx] for row in rows[y0::dy]]) for x0, y0, dx, dy in passes)
    else:
        data = filtered(rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), depth, colour_type, 0, 0, 1 if interlaced else 0)
    plte = chunk(b"PLTE", palette) if palette else b""
    return SIGNATURE + chunk(b"IHDR", header) + plte + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b"")


def palette_file(depth):
    entries = 1 << depth
    colours = b"".join(bytes([i * 37 % 256, i * 91 % 256, (i * 13 + 5) % 256]) for i in range(entries))
    return png(depth, 3, [[(x + y) % entries for x in range(W)] for y in range(H)], colours)


def colourful_ppm():
    pixels = bytes(v for y in range(32) for x in range(32) for v in (x * 8, y * 8, (x * y) % 256))
    return b"P6\n32 32\n255\n" + pixels


GREY_STEPS = png(8, 0, [[17 * ((x + y) % 16) for x in range(16)] for y in range(4)])
GREY_LEVELS = png(8, 0, [[(x * 7 + y * 3) % 256 for x in range(W)] for y in range(H)])
ONE_BIT = [[(x * y + x) % 2 for x in range(W)] for y in range(H)]

# name, input file, its bytes, options, (bit depth, colour type) of the PNG written
CASES = [(f"{d}-bit palette", "in.png", palette_file(d), [], (d, 3)) for d in (1, 2, 4, 8)] + [
    ("1-bit grey", "in.png", png(1, 0, ONE_BIT), [], (1, 0)),
    ("interlaced 1-bit grey", "in.png", png(1, 0, ONE_BIT, interlaced=True), [], (1, 0)),
    ("2-bit grey", "in.png", png(2, 0, [[(x + y) % 4 for x in range(W)] for y in range(H)]), [], (2, 0)),
    ("16 grey steps", "in.png", GREY_STEPS, [], (4, 0)),
    ("16 grey steps from PGM", "in.pgm", b"P5\n16 4\n255\n" + bytes(17 * ((x + y) % 16) for y in range(4)
                                                                    for x in range(16)), [], (4, 0)),
    ("grey levels", "in.png", GREY_LEVELS, [], (8, 0)),
] + [(f"--colors {n}", "in.ppm", colourful_ppm(), ["--colors", str(n)], (d, 3))
     for n, d in ((2, 1), (3, 2), (4, 2), (16, 4), (17, 8), (256, 8))]


def netpbm_pixels(path):
    """The picture as an 8-bit PPM through netpbm's own PNG reader."""
    pixels = subprocess.run(["pngtopnm", path], stdout=subprocess.PIPE, check=True).stdout
    for tool in (["ppmtoppm"], ["pamdepth", "255"]):
        pixels = subprocess.run(tool, input=pixels, stdout=subprocess.PIPE, check=True).stdout
    return pixels


class Depths(unittest.TestCase):
    def test_cases(self):
        for number, (name, source, data, options, (depth, colour_type)) in enumerate(CASES):
            with self.subTest(name):
                folder = os.path.join(ARGS.work, "case%02d" % number)
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                with open(os.path.join(folder, source), "wb") as f:
                    f.write(data)
                status, said = run(folder, ["convert"] + options + [source, "out.png"])
                self.assertEqual((status, said), (0, ""))
                with open(os.path.join(folder, "out.png"), "rb") as f:
                    written = f.read()
                self.assertEqual(written[12:16], b"IHDR")
                self.assertEqual((written[24], written[25]), (depth, colour_type))
                if options:
                    continue  # --colors changes the pixels
                status, said = run(folder, ["compare", source, "out.png"])
                self.assertEqual(status, 0, said)
                if source.endswith(".png") and not ARGS.emulator:
                    self.assertEqual(netpbm_pixels(os.path.join(folder, "out.png")),
                                     netpbm_pixels(os.path.join(folder, source)))
                    self.assertLessEqual(len(written), len(data))


if __name__ == "__main__":
    cli_table.main(globals())
