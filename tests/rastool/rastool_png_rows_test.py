#!/usr/bin/env python3
"""24- and 32-bit Sun Raster files streamed to PNG, as a user converts them.

    rastool_png_rows_test.py --rastool PATH [--emulator wine] --work FOLDER

Their rows are kept as indices while their colours are counted, and go back
to RGB at the first row with a 257th colour (cli/png_rows.h). Each picture,
plain and run-length, at --jobs 1 and 4, gives the bytes of the same picture
written whole (the file converted to PPM, then the PPM to PNG), in the PNG
colour type its colours call for: a few colours a palette, greys grey, and
RGB when the 257th colour comes in the first row, in a middle row, or at the
last pixel. Runs the same under wine.
"""
import os
import struct
import unittest

import cli_table
from cli_table import fresh_folder, run_said as run

ARGS = None
MAGIC = 0x59A66A95
WIDTH, HEIGHT = 37, 23


def raster(pixel, depth):
    """A plain Sun Raster file (ras_type 1: blue, green, red) of pixel(x, y)."""
    rows = b""
    for y in range(HEIGHT):
        row = b"".join((b"\0" if depth == 32 else b"") + bytes(pixel(x, y)[::-1]) for x in range(WIDTH))
        rows += row + b"\0" * (len(row) % 2)
    return struct.pack(">8I", MAGIC, WIDTH, HEIGHT, depth, len(rows), 1, 0, 0) + rows


def nth(x, y):
    return y * WIDTH + x


# (name, pixel, the PNG's colour type)
PICTURES = [
    ("three colours", lambda x, y: [(255, 0, 0), (0, 128, 0), (0, 0, 255)][(x + y) % 3], 3),
    ("greys", lambda x, y: ((x * 7 + y) % 200,) * 3, 0),
    ("colour 257 in the first row", lambda x, y: (x * 7 % 256, y * 11 % 256, x * y % 256), 2),
    ("colour 257 in row 12", lambda x, y: (x % 16 * 16, y % 16 * 16, 0) if y < 12 else (x * 7 % 256, y * 13 % 256, 9), 2),
    ("colour 257 at the last pixel",
     lambda x, y: (nth(x, y) % 256, 0, 0) if nth(x, y) < WIDTH * HEIGHT - 1 else (1, 2, 3), 2),
]


class StreamedRows(unittest.TestCase):
    def test_streamed_as_written_whole(self):
        for name, pixel, colour_type in PICTURES:
            for depth in (24, 32):
                folder = fresh_folder("rows-%s-%d" % (name.replace(" ", "-"), depth))
                with open(os.path.join(folder, "plain.ras"), "wb") as f:
                    f.write(raster(pixel, depth))
                status, said = run(folder, ["convert", "--rle", "--depth", str(depth), "plain.ras", "rle.ras"])
                self.assertEqual(status, 0, said)
                status, said = run(folder, ["convert", "plain.ras", "whole.ppm"])
                self.assertEqual(status, 0, said)
                status, said = run(folder, ["convert", "whole.ppm", "whole.png"])
                self.assertEqual(status, 0, said)
                with open(os.path.join(folder, "whole.png"), "rb") as f:
                    whole = f.read()
                self.assertEqual(whole[25], colour_type, name)
                for source in ("plain.ras", "rle.ras"):
                    for jobs in ("1", "4"):
                        with self.subTest(name=name, depth=depth, source=source, jobs=jobs):
                            status, said = run(folder, ["convert", "--jobs", jobs, source, "streamed.png"])
                            self.assertEqual((status, said), (0, ""))
                            with open(os.path.join(folder, "streamed.png"), "rb") as f:
                                self.assertEqual(f.read(), whole)
                            status, said = run(folder, ["compare", source, "streamed.png"])
                            self.assertEqual(status, 0, said)


if __name__ == "__main__":
    cli_table.main(globals())
