#!/usr/bin/env python3
"""rastool's colour options as a user runs them: --colors, --dither, --grey,
--mono, --threshold, colour to PGM and PBM, --alpha for 32-bit output, and
16-bit samples rounded as pamdepth rounds them.

One table of cases, each run against the built rastool in a fresh folder:
the command, its exit status, a part of what it says, the bytes of every file
made first (as they were, unless the case changes them), and a check of each
output: its bytes against netpbm's programs (ppmtopgm, pamditherbw
-threshold, pamdepth, run here as the reference) or a property of its pixels.

    rastool_colour_test.py --rastool PATH [--emulator wine] --work FOLDER
"""
import os
import struct
import subprocess
import sys
import unittest

import cli_table
from cli_table import run_said as run

ARGS = None


def ppm(width, height, pixel):
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(
        c for y in range(height) for x in range(width) for c in pixel(x, y))


def photo(width, height):
    """Smooth ramps of every hue with a little pattern: thousands of colours."""
    return ppm(width, height, lambda x, y: ((x * 255 // width + (x * y) % 7) & 0xFF,
                                            (y * 255 // height + (x ^ y) % 5) & 0xFF,
                                            ((x + y) * 127 // (width + height) + 64 + (x * 3) % 11) & 0xFF))


PHOTO = photo(67, 45)  # odd width: rows with a padding byte at 8 bits
FEW = ppm(9, 4, lambda x, y: [(200, 30, 30), (30, 200, 30), (30, 30, 200), (250, 250, 250)][(x + y) % 4])
PRECIOUS = b"precious\n"


def made_photo(size):
    """make_photos.py's scene, as PPM bytes."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import io
    import make_photos
    out = io.BytesIO()
    make_photos.photo("scene", size).save(out, "PPM")
    return out.getvalue()


SCENE = made_photo(256)


def deep_ppm():
    """Every 16-bit sample value once in each channel, 256 x 256."""
    samples = b"".join(struct.pack(">3H", v, 65535 - v, (v * 7919) & 0xFFFF) for v in range(65536))
    return b"P6\n256 256\n65535\n" + samples


def netpbm(program, data):
    return subprocess.run(program, input=data, stdout=subprocess.PIPE, check=True).stdout


def read_pnm(data):
    """(type, width, height, maxval, pixel bytes) of a binary PBM, PGM or PPM."""
    fields, i = [], 2
    wanted = 2 if data[:2] == b"P4" else 3
    while len(fields) < wanted:
        while data[i:i + 1].isspace():
            i += 1
        start = i
        while not data[i:i + 1].isspace():
            i += 1
        fields.append(int(data[start:i]))
    return data[:2], fields[0], fields[1], fields[2] if wanted == 3 else 1, data[i + 1:]


def colours_of(data):
    kind, width, height, maxval, pixels = read_pnm(data)
    return {pixels[i:i + 3] for i in range(0, len(pixels), 3)}


def raster_header(data):
    return struct.unpack(">8I", data[:32])


def black_share(pbm):
    kind, width, height, maxval, bits = read_pnm(pbm)
    row = (width + 7) // 8
    black = sum(bits[y * row + x // 8] >> (7 - x % 8) & 1 for y in range(height) for x in range(width))
    return black / (width * height)


# ---- what an output must be --------------------------------------------------------


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def same_as(*program, source="in.ppm", plain=False):
    """The output's bytes are what a pipe of netpbm programs makes of source
    (plain: the same numbers, lines broken anywhere)."""
    def check(test, folder, out):
        data = read(folder, source)
        for step in program:
            data = netpbm(step, data)
        said = "differs from " + " | ".join(" ".join(p) for p in program)
        if plain:
            test.assertEqual(out.split(), data.split(), said)
        else:
            test.assertEqual(out, data, said)
    return check


def at_most_colours(n, exact_source=None):
    def check(test, folder, out):
        found = colours_of(out)
        test.assertLessEqual(len(found), n)
        test.assertGreaterEqual(len(found), min(n, 2))
        if exact_source:
            test.assertEqual(found, colours_of(read(folder, exact_source)))
    return check


def raster_of(depth, map_entries):
    def check(test, folder, out):
        header = raster_header(out)
        test.assertEqual(header[3], depth, "depth")
        test.assertEqual(header[7], 3 * map_entries, "colour map bytes")
    return check


def dithered_like_pamditherbw(test, folder, out):
    """pamditherbw starts from random errors: the same share of black (to a
    hundredth), not the same dots; and not the threshold's dots."""
    data = read(folder, "in.ppm")
    grey = netpbm(["ppmtopgm"], data)
    theirs = netpbm(["pamtopnm"], netpbm(["pamditherbw", "-randomseed=1"], grey))
    test.assertEqual(read_pnm(out)[:3], read_pnm(theirs)[:3])
    test.assertAlmostEqual(black_share(out), black_share(theirs), delta=0.01)
    test.assertNotEqual(out, netpbm(["pamtopnm"], netpbm(["pamditherbw", "-threshold"], grey)))


def run_length_decoded(stream):
    """Sun Raster run-length data: 0x80 0 is one 0x80, 0x80 N V is N + 1
    bytes V, any other byte itself."""
    out, i = bytearray(), 0
    while i < len(stream):
        if stream[i] != 0x80:
            out.append(stream[i])
            i += 1
        elif stream[i + 1] == 0:
            out.append(0x80)
            i += 2
        else:
            out += bytes([stream[i + 2]]) * (stream[i + 1] + 1)
            i += 3
    return bytes(out)


def padding_bytes(value, like):
    """A 32-bit file (plain or run-length) whose pixels' first bytes are value
    and whose other bytes are those of the plain file like (written with 0
    there)."""
    def check(test, folder, out):
        other = read(folder, like)
        header = raster_header(out)
        test.assertEqual(header[1:4], raster_header(other)[1:4], "width, height, depth")
        test.assertEqual(header[3], 32)
        pixels = run_length_decoded(out[32:]) if header[5] == 2 else out[32:]
        expected = bytearray(other[32:])
        for i in range(0, len(expected), 4):
            test.assertEqual(expected[i], 0)
            expected[i] = value
        test.assertEqual(pixels, bytes(expected))
    return check


def not_the_same_as(name):
    def check(test, folder, out):
        test.assertNotEqual(out, read(folder, name))
    return check


# Each case: name; files made first; commands run before (their outputs are
# files too); the arguments; exit status; texts the output must contain; the
# outputs with their checks; files that must be absent afterwards; whether it
# runs under wine.
CASES = [
    # ---- --colors --------------------------------------------------------------------
    dict(name="--colors 16 to PPM", files={"in.ppm": PHOTO}, args=["convert", "in.ppm", "out.ppm", "--colors", "16"],
         outputs={"out.ppm": at_most_colours(16)}, wine=True),
    dict(name="--colors 16 --dither to PPM", files={"in.ppm": PHOTO},
         before=[["convert", "in.ppm", "plain.ppm", "--colors", "16"]],
         args=["convert", "in.ppm", "out.ppm", "--colors", "16", "--dither"],
         outputs={"out.ppm": at_most_colours(16), "plain.ppm": not_the_same_as("out.ppm")}, wine=True),
    dict(name="--colors 256 to Sun Raster: 8 bits", files={"in.ppm": PHOTO},
         args=["convert", "in.ppm", "out.ras", "--colors", "256"], outputs={"out.ras": raster_of(8, 256)}, wine=True),
    # Without --depth the forms every reader takes: 8 bits with a map, 1 bit
    # (no map) only for black and white; --depth 4 and 1 still when asked.
    dict(name="--colors 16 to Sun Raster: 8 bits", files={"in.ppm": PHOTO},
         args=["convert", "in.ppm", "out.ras", "--colors", "16", "--dither"], outputs={"out.ras": raster_of(8, 16)},
         wine=True),
    dict(name="--colors 16 --depth 4 to Sun Raster: 4 bits", files={"in.ppm": PHOTO},
         args=["convert", "in.ppm", "out.ras", "--colors", "16", "--depth", "4"], outputs={"out.ras": raster_of(4, 16)}),
    dict(name="--colors 2 to Sun Raster: 8 bits", files={"in.ppm": PHOTO},
         args=["convert", "in.ppm", "out.ras", "--colors", "2"], outputs={"out.ras": raster_of(8, 2)}, wine=True),
    dict(name="--colors 2 --depth 1 to Sun Raster: 1 bit", files={"in.ppm": PHOTO},
         args=["convert", "in.ppm", "out.ras", "--colors", "2", "--depth", "1"], outputs={"out.ras": raster_of(1, 2)}),
    dict(name="--colors 2 of black and white to Sun Raster: 1 bit without a map",
         files={"in.ppm": ppm(9, 2, lambda x, y: [(0, 0, 0), (255, 255, 255)][(x + y) % 2])},
         args=["convert", "in.ppm", "out.ras", "--colors", "2"], outputs={"out.ras": raster_of(1, 0)}, wine=True),
    dict(name="--colors of a one-colour picture to Sun Raster: 8 bits, a map of two entries",
         files={"in.ppm": ppm(5, 3, lambda x, y: (200, 30, 30))},
         args=["convert", "in.ppm", "out.ras", "--colors", "16"], outputs={"out.ras": raster_of(8, 2)}, wine=True),
    dict(name="--colors 200 at --depth 24", files={"in.ppm": PHOTO},
         before=[["convert", "in.ppm", "out.ras", "--colors", "200", "--depth", "24"]],
         args=["convert", "out.ras", "back.ppm"], outputs={"back.ppm": at_most_colours(200)}),
    dict(name="a picture of fewer colours keeps them", files={"in.ppm": FEW},
         args=["convert", "in.ppm", "out.ppm", "--colors", "4", "--dither"],
         outputs={"out.ppm": same_as(source="in.ppm")}, wine=True),
    dict(name="two colours to PNM: PPM, not PBM", files={"in.ppm": ppm(2, 1, lambda x, y: [(200, 30, 30), (30, 30, 200)][x])},
         args=["convert", "in.ppm", "out.pnm", "--colors", "2"], outputs={"out.pnm": same_as(source="in.ppm")}),
    dict(name="black and white to PNM: PBM", files={"in.ppm": ppm(9, 1, lambda x, y: [(0, 0, 0), (255, 255, 255)][x % 2])},
         args=["convert", "in.ppm", "out.pnm", "--colors", "2"],
         outputs={"out.pnm": lambda test, folder, out: test.assertEqual(out, b"P4\n9 1\n\xaa\x80")}),
    dict(name="--colors from an indexed Sun Raster file", files={"in.ppm": PHOTO},
         before=[["convert", "in.ppm", "mapped.ras", "--colors", "256"]],
         args=["convert", "mapped.ras", "out.ras", "--colors", "8", "--rle"], outputs={"out.ras": raster_of(8, 8)}),
    dict(name="--colors in a batch", files={"a.ppm": PHOTO, "b.ppm": FEW},
         args=["convert", "--to", "ras", "--colors", "16", "a.ppm", "b.ppm"],
         outputs={"a.ras": raster_of(8, 16), "b.ras": raster_of(8, 4)}, says=["2 converted"]),
    # ---- what is refused, and leaves OUT as it was ---------------------------------------
    dict(name="too many colours for 8 bits names --colors", files={"in.ppm": PHOTO, "out.ras": PRECIOUS},
         args=["convert", "in.ppm", "out.ras", "--depth", "8"], status=2,
         says=["out.ras: the image has more than 256 colours, more than 8 bits hold (256): use --depth 24 or 32 "
               "to keep them, or --colors 256 to reduce them"], wine=True),
    dict(name="too many colours for 1 bit names --mono", files={"in.ppm": PHOTO},
         args=["convert", "in.ppm", "out.ras", "--depth", "1"], status=2, says=["or --colors 2 or --mono to reduce"],
         absent=["out.ras"]),
    dict(name="--colors 1", files={"in.ppm": PHOTO}, args=["convert", "in.ppm", "out.ppm", "--colors", "1"], status=2,
         says=["--colors takes a number of colours, 2 to 256, not '1'"], absent=["out.ppm"], wine=True),
    dict(name="--colors 257", files={"in.ppm": PHOTO}, args=["convert", "in.ppm", "out.ppm", "--colors=257"],
         status=2, says=["not '257'"], absent=["out.ppm"]),
    dict(name="--colors without a number", files={"in.ppm": PHOTO}, args=["convert", "in.ppm", "out.ppm", "--colors"],
         status=2, says=["--colors takes a number of colours, 2 to 256"], absent=["out.ppm"]),
    dict(name="--colors more than --depth holds", files={"in.ppm": PHOTO, "out.ras": PRECIOUS},
         args=["convert", "in.ppm", "out.ras", "--colors", "32", "--depth", "4"], status=2,
         says=["out.ras: --colors 32 is more than --depth 4 holds (16 colours)"]),
    dict(name="--colors to PBM", files={"in.ppm": PHOTO}, args=["convert", "in.ppm", "out.pbm", "--colors", "4"],
         status=2, says=["--colors does not apply to PBM"], absent=["out.pbm"]),
    dict(name="--dither alone", files={"in.ppm": PHOTO}, args=["convert", "in.ppm", "out.ppm", "--dither"], status=2,
         says=["--dither goes with --colors N"], absent=["out.ppm"]),
    dict(name="--mono with --colors", files={"in.ppm": PHOTO},
         args=["convert", "in.ppm", "out.ppm", "--mono", "--colors", "2"], status=2,
         says=["--mono makes the picture black and white; --colors N chooses N colours"], absent=["out.ppm"]),
    dict(name="--threshold without black and white", files={"in.ppm": PHOTO},
         args=["convert", "in.ppm", "out.pgm", "--threshold"], status=2,
         says=["--threshold goes with --mono or .pbm output"], absent=["out.pgm"]),
    # ---- grey: ppmtopgm's bytes ----------------------------------------------------------
    dict(name="colour to PGM as ppmtopgm", files={"in.ppm": PHOTO}, args=["convert", "in.ppm", "out.pgm"],
         outputs={"out.pgm": same_as(["ppmtopgm"])}, wine=True),
    dict(name="a photo to PGM as ppmtopgm", files={"in.ppm": SCENE}, args=["convert", "in.ppm", "out.pgm"],
         outputs={"out.pgm": same_as(["ppmtopgm"])}),
    dict(name="--grey to PGM, plain", files={"in.ppm": PHOTO}, args=["convert", "in.ppm", "out.pgm", "--grey",
                                                                      "--plain"],
         outputs={"out.pgm": same_as(["ppmtopgm"], ["pnmtoplainpnm"], plain=True)}),
    dict(name="--grey to Sun Raster and back", files={"in.ppm": PHOTO},
         before=[["convert", "in.ppm", "grey.ras", "--grey"]], args=["convert", "grey.ras", "out.pgm"],
         outputs={"grey.ras": raster_of(8, 256), "out.pgm": same_as(["ppmtopgm"])}, wine=True),
    dict(name="a 24-bit Sun Raster file streamed to PGM", files={"in.ppm": PHOTO},
         before=[["convert", "in.ppm", "colour.ras", "--rle"]], args=["convert", "colour.ras", "out.pgm"],
         outputs={"out.pgm": same_as(["ppmtopgm"])}),
    dict(name="--grey --colors 4: four grey levels", files={"in.ppm": PHOTO},
         args=["convert", "in.ppm", "out.ppm", "--grey", "--colors", "4"],
         outputs={"out.ppm": lambda test, folder, out: test.assertTrue(
             len(colours_of(out)) == 4 and all(c[0] == c[1] == c[2] for c in colours_of(out)))}),
    # ---- black and white -----------------------------------------------------------------
    dict(name="colour to PBM dithered as pamditherbw", files={"in.ppm": photo(160, 120)},
         args=["convert", "in.ppm", "out.pbm"], outputs={"out.pbm": dithered_like_pamditherbw}, wine=True),
    dict(name="--mono --threshold as pamditherbw -threshold", files={"in.ppm": PHOTO},
         args=["convert", "in.ppm", "out.pbm", "--mono", "--threshold"],
         outputs={"out.pbm": same_as(["ppmtopgm"], ["pamditherbw", "-threshold"], ["pamtopnm"])}, wine=True),
    dict(name="a 24-bit Sun Raster file streamed to PBM by the threshold", files={"in.ppm": PHOTO},
         before=[["convert", "in.ppm", "colour.ras"]], args=["convert", "colour.ras", "out.pbm", "--threshold"],
         outputs={"out.pbm": same_as(["ppmtopgm"], ["pamditherbw", "-threshold"], ["pamtopnm"])}),
    dict(name="--mono to Sun Raster: 1 bit, black and white without a map", files={"in.ppm": PHOTO},
         before=[["convert", "in.ppm", "mono.pbm"]], args=["convert", "in.ppm", "out.ras", "--mono"],
         outputs={"out.ras": raster_of(1, 0)}),
    dict(name="--mono --dither is --mono", files={"in.ppm": PHOTO},
         before=[["convert", "in.ppm", "mono.pbm", "--mono"]], args=["convert", "in.ppm", "out.pbm", "--mono",
                                                                       "--dither"],
         outputs={"out.pbm": same_as(source="mono.pbm")}),
    # ---- the first byte of 32-bit pixels ------------------------------------------------
    dict(name="--alpha 255 at --depth 32", files={"in.ppm": PHOTO},
         before=[["convert", "in.ppm", "zero.ras", "--depth", "32"]],
         args=["convert", "in.ppm", "out.ras", "--depth", "32", "--alpha", "255"],
         outputs={"out.ras": padding_bytes(255, "zero.ras")}, wine=True),
    dict(name="--alpha 7 from an indexed picture", files={"in.ppm": FEW},
         before=[["convert", "in.ppm", "zero.ras", "--depth", "32"]],
         args=["convert", "in.ppm", "out.ras", "--depth=32", "--alpha=7"],
         outputs={"out.ras": padding_bytes(7, "zero.ras")}),
    dict(name="--alpha 255 run-length", files={"in.ppm": PHOTO},
         before=[["convert", "in.ppm", "zero.ras", "--depth", "32"],
                 ["convert", "in.ppm", "alpha.ras", "--depth", "32", "--alpha", "255", "--rle"]],
         args=["convert", "alpha.ras", "out.ppm"],
         outputs={"alpha.ras": padding_bytes(255, "zero.ras"), "out.ppm": same_as(source="in.ppm")}, wine=True),
    dict(name="--alpha without --depth 32", files={"in.ppm": PHOTO, "out.ras": PRECIOUS},
         args=["convert", "in.ppm", "out.ras", "--alpha", "255"], status=2,
         says=["out.ras: --alpha sets the first byte of 32-bit Sun Raster pixels and goes with --depth 32"]),
    dict(name="--alpha 256", files={"in.ppm": PHOTO}, args=["convert", "in.ppm", "out.ras", "--alpha", "256"],
         status=2, says=["--alpha takes the value of the first byte of a 32-bit pixel, 0 to 255, not '256'"],
         absent=["out.ras"]),
    # ---- 16-bit samples as pamdepth rounds them ------------------------------------------
    dict(name="16-bit PPM as pamdepth 255", files={"in.ppm": deep_ppm()}, args=["convert", "in.ppm", "out.ppm"],
         says=["16-bit samples rounded to 8 bits"], outputs={"out.ppm": same_as(["pamdepth", "255"])}, wine=True),
    dict(name="16-bit PNG as pamdepth 255 rounds its samples", files={"in.ppm": deep_ppm()},
         made={"in.png": ["pnmtopng", "in.ppm"]}, args=["convert", "in.png", "out.ppm"],
         says=["16-bit samples rounded to 8 bits"], outputs={"out.ppm": same_as(["pamdepth", "255"])}),
]


class Table(unittest.TestCase):
    def test_cases(self):
        for number, case in cli_table.cases_here(CASES):
            with self.subTest(case["name"]):
                folder = cli_table.fresh_folder("case%02d" % number)
                for name, data in case.get("files", {}).items():
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(data)
                for name, (program, source) in case.get("made", {}).items():
                    with open(os.path.join(folder, source), "rb") as f:
                        made = netpbm([program], f.read())
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(made)
                for arguments in case.get("before", []):
                    status, text = run(folder, arguments)
                    self.assertEqual(status, 0, text)
                status, text = run(folder, case["args"])
                self.assertEqual(status, case.get("status", 0), text)
                for said in case.get("says", []):
                    self.assertIn(said, text)
                if case.get("status", 0) == 0 and not case.get("says"):
                    self.assertEqual(text, "", "no message for a conversion that went well")
                for name, data in case.get("files", {}).items():
                    with open(os.path.join(folder, name), "rb") as f:
                        self.assertEqual(f.read(), data, name + " changed")
                for name, check in case.get("outputs", {}).items():
                    with open(os.path.join(folder, name), "rb") as f:
                        check(self, folder, f.read())
                for name in case.get("absent", []):
                    self.assertFalse(os.path.exists(os.path.join(folder, name)), name + " exists")


if __name__ == "__main__":
    cli_table.main(globals())
