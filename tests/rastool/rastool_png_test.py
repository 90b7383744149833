#!/usr/bin/env python3
"""rastool's PNG against netpbm's, as a person runs both.

    rastool_png_test.py --rastool PATH --images MAKE_COMPARE_IMAGES.PY --work FOLDER [--size N]

Three tables:
  sizes        the five picture kinds of bench/compare.sh as Sun Raster files,
               each written as PNG by rastool and by rasttopnm | pnmtopng:
               rastool's is no larger, has the type a PNG tool chooses, and
               pngtopnm reads the same pixels from both; likewise the other
               kinds of bench/png_kinds.sh at 1024 x 1024;
  round trips  .ras -> .png -> .ras keeps the depth, the colour map's
               presence and the pixels;
  damage       every flipped byte and every cut that pngtopnm refuses, rastool
               refuses too, with a message naming the cause (CRC, zlib
               stream, cut file), and writes nothing.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import unittest

ARGS = None


def run(*command, stdin=None):
    return subprocess.run(list(command), stdin=stdin, capture_output=True)


def rastool(*arguments):
    return run(ARGS.rastool, *arguments)


def work(name):
    return os.path.join(ARGS.work, name)


def raster_header(path):
    """depth, maptype, maplength of a Sun Raster file."""
    with open(path, "rb") as f:
        fields = struct.unpack(">8I", f.read(32))
    return fields[3], fields[6], fields[7]


def png_header(path):
    """bit depth and colour type from IHDR."""
    with open(path, "rb") as f:
        data = f.read(33)
    return data[24], data[25]


def pnm_of(path):
    result = run("pngtopnm", path)
    assert result.returncode == 0, result.stderr
    return result.stdout


# name, how the source is made (input, rastool options), PNG bit depth and
# colour type a PNG tool chooses.
KINDS = [
    ("photo", ("photo.ppm", []), (8, 2)),
    ("flat", ("flat.ppm", []), (8, 3)),
    ("bits", ("bits.pbm", []), (1, 0)),
    ("mapped", ("mapped.ppm", ["--depth", "8"]), (8, 3)),
    ("grey", ("grey.pgm", []), (8, 0)),
]


def setUpModule():
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    made = run("/usr/bin/python3", ARGS.images, ARGS.work, str(ARGS.size))
    assert made.returncode == 0, made.stderr
    made = run("/usr/bin/python3", ARGS.images, ARGS.work, str(ARGS.size), "--png-kinds")
    assert made.returncode == 0, made.stderr
    # The text above the photo upscaled 4x, one picture.
    halves = []
    for half in ("text.ppm", "upscaled4x.ppm"):
        with open(work(half), "rb") as f:
            halves.append(f.read().split(b"\n", 3))
    (magic, size, top, text), (_, _, _, upscaled) = halves
    width, height = size.split()
    with open(work("mixed.ppm"), "wb") as f:
        f.write(b"%s\n%s %d\n%s\n" % (magic, width, 2 * int(height), top) + text + upscaled)
    for name, (source, options), _ in KINDS + [("mixed", ("mixed.ppm", []), None)]:
        converted = rastool("convert", work(source), work(name + ".ras"), *options)
        assert converted.returncode == 0, converted.stderr


class Sizes(unittest.TestCase):
    def test_no_larger_than_pnmtopng_with_the_same_pixels(self):
        for name, _, expected_type in KINDS:
            with self.subTest(kind=name):
                ours, theirs = work(name + ".png"), work(name + ".pnmtopng.png")
                result = rastool("convert", work(name + ".ras"), ours)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(theirs, "wb") as out:
                    pnm = run("rasttopnm", work(name + ".ras")).stdout
                    subprocess.run(["pnmtopng"], input=pnm, stdout=out, stderr=subprocess.DEVNULL, check=True)
                self.assertLessEqual(os.path.getsize(ours), os.path.getsize(theirs))
                self.assertEqual(png_header(ours), expected_type)
                self.assertEqual(pnm_of(ours), pnm_of(theirs))

    def test_other_kinds_at_1024_no_larger_than_pnmtopng(self):
        # The kinds of bench/png_kinds.sh past the five above, at a size it
        # measures: each takes another way through the writer's trials
        # (smooth gradients and text long matches, noise runs, the photos
        # upscaled both; the 4x one's pieces are close calls between them).
        folder = work("kinds1024")
        os.makedirs(folder, exist_ok=True)
        made = run("/usr/bin/python3", ARGS.images, folder, "1024", "--png-kinds")
        self.assertEqual(made.returncode, 0, made.stderr)
        for name in ("smooth", "plasma", "upscaled2x", "upscaled4x", "text", "noise"):
            with self.subTest(kind=name):
                source, ours = os.path.join(folder, name + ".ras"), os.path.join(folder, name + ".png")
                theirs = os.path.join(folder, name + ".pnmtopng.png")
                self.assertEqual(rastool("convert", os.path.join(folder, name + ".ppm"), source).returncode, 0)
                result = rastool("convert", source, ours)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(theirs, "wb") as out:
                    pnm = run("rasttopnm", source).stdout
                    subprocess.run(["pnmtopng"], input=pnm, stdout=out, stderr=subprocess.DEVNULL, check=True)
                self.assertLessEqual(os.path.getsize(ours), os.path.getsize(theirs))
                self.assertEqual(pnm_of(ours), pnm_of(theirs))

    def test_the_same_bytes_at_any_number_of_threads(self):
        # A few pieces each: one batch at 7 threads, several at 2, deflated
        # while the next is read. The photo's pieces take runs; the text
        # over the photo upscaled 4x has pieces of each way (long matches
        # after either trial, level 6's matches that go on from the trial,
        # runs), which a thread's streams take one after the other.
        for name in ("photo", "mixed"):
            with self.subTest(picture=name):
                outputs = []
                for jobs in ("1", "2", "7"):
                    out = work("%s.j%s.png" % (name, jobs))
                    result = rastool("convert", "--jobs", jobs, work(name + ".ras"), out)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(out, "rb") as f:
                        outputs.append(f.read())
                self.assertEqual(outputs[1], outputs[0])
                self.assertEqual(outputs[2], outputs[0])
                self.assertEqual(rastool("compare", work(name + ".ras"), out).returncode, 0)

    def test_levels_trade_size_for_speed(self):
        sizes = []
        for level in ("0", "1", "9"):
            out = work("grey.level%s.png" % level)
            result = rastool("convert", "--level", level, work("grey.ras"), out)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(rastool("compare", out, work("grey.ras")).returncode, 0)
            sizes.append(os.path.getsize(out))
        self.assertGreater(sizes[0], sizes[1])
        self.assertGreaterEqual(sizes[1], sizes[2])


class Shapes(unittest.TestCase):
    def test_edge_shapes_read_back_by_pngtopnm(self):
        # One pixel, rows longer than a compressed piece, a piece of one row,
        # rows that end inside a byte.
        cases = [("P6", 1, 1), ("P6", 100003, 3), ("P6", 90000, 40), ("P5", 5, 700), ("P4", 13, 9), ("P4", 1, 1)]
        for magic, width, height in cases:
            with self.subTest(magic=magic, width=width, height=height):
                if magic == "P4":
                    row = (width + 7) // 8
                    pixels = bytes((x * 37 + y * 11) & 0xFF for y in range(height) for x in range(row))
                else:
                    channels = 3 if magic == "P6" else 1
                    pixels = bytes((x * 7 + y * 13 + (x * y) % 5) & 0xFF for y in range(height)
                                   for x in range(width * channels))
                header = b"%s\n%d %d\n" % (magic.encode(), width, height) + (b"" if magic == "P4" else b"255\n")
                source, png = work("shape.pnm"), work("shape.png")
                with open(source, "wb") as f:
                    f.write(header + pixels)
                result = rastool("convert", source, png)
                self.assertEqual(result.returncode, 0, result.stderr)
                back = run("pngtopnm", png)
                self.assertEqual(back.returncode, 0, back.stderr)
                self.assertEqual(rastool("compare", source, png).returncode, 0)
                # pngtopnm writes the netpbm form of the PNG's type, which for
                # these sources is the source's own.
                self.assertEqual(back.stdout.split(b"\n", 1)[0], magic.encode())


class Reading(unittest.TestCase):
    def test_every_colour_type_and_depth_as_pngtopnm_reads_it(self):
        # ImageMagick writes each type, plain and interlaced (the alpha types
        # with some transparency); rastool's pixels are pngtopnm's.
        grey, colour, few = work("read.pgm"), work("read.ppm"), work("read7.ppm")
        for command in (["-size", "37x23", "gradient:black-white", "-rotate", "30", "-resize", "37x23!", grey],
                        ["-size", "37x23", "plasma:fractal", "-resize", "37x23!", colour],
                        [colour, "-colors", "7", few]):
            subprocess.run(["/usr/bin/convert"] + command, check=True, capture_output=True)
        specs = [(grey, 0, d) for d in (1, 2, 4, 8, 16)] + [(few, 3, d) for d in (4, 8)] + \
            [(colour, 2, 8), (colour, 2, 16), (colour, 6, 8), (colour, 6, 16), (grey, 4, 8), (grey, 4, 16)]
        for source, colour_type, depth in specs:
            for interlace in ("none", "PNG"):
                with self.subTest(colour_type=colour_type, depth=depth, interlace=interlace):
                    png = work("read-%d-%d-%s.png" % (colour_type, depth, interlace))
                    alpha = ["-alpha", "set", "-channel", "A", "-evaluate", "set", "80%", "+channel"] \
                        if colour_type >= 4 else []
                    subprocess.run(["/usr/bin/convert", source, "-define", "png:color-type=%d" % colour_type,
                                    "-define", "png:bit-depth=%d" % depth, "-interlace", interlace] + alpha +
                                   ["png:" + png], check=True, capture_output=True)
                    self.assertEqual(png_header(png), (depth, colour_type))
                    reference = work("read-reference.pnm")
                    with open(reference, "wb") as out:
                        out.write(pnm_of(png))
                    compared = rastool("compare", png, reference)
                    self.assertEqual(compared.returncode, 0, compared.stdout + compared.stderr)
                    converted = rastool("convert", png, work("read.ras"))
                    self.assertEqual(converted.returncode, 0, converted.stderr)
                    if alpha:
                        self.assertIn(b"alpha", converted.stderr)


class RoundTrips(unittest.TestCase):
    def test_depth_and_map_kept(self):
        for name in ("bits", "mapped", "grey", "photo", "flat"):
            with self.subTest(kind=name):
                png, back = work(name + ".trip.png"), work(name + ".back.ras")
                self.assertEqual(rastool("convert", work(name + ".ras"), png).returncode, 0)
                result = rastool("convert", png, back)
                self.assertEqual(result.returncode, 0, result.stderr)
                depth, map_type, _ = raster_header(work(name + ".ras"))
                back_depth, back_map_type, _ = raster_header(back)
                # A 24-bit file of few colours comes back as the palette file it became.
                expected = 8 if name == "flat" else depth
                self.assertEqual(back_depth, expected)
                if name == "mapped":
                    self.assertEqual(back_map_type, map_type)
                compared = rastool("compare", work(name + ".ras"), back)
                self.assertEqual(compared.returncode, 0, compared.stdout + compared.stderr)


def flipped(data, at):
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


class Damage(unittest.TestCase):
    def check_refused(self, damaged, label):
        path = work("damaged.png")
        with open(path, "wb") as f:
            f.write(damaged)
        if run("pngtopnm", path).returncode == 0:
            return False
        out = work("damaged.ppm")
        if os.path.exists(out):
            os.remove(out)
        result = rastool("convert", path, out)
        message = result.stderr.decode()
        self.assertEqual(result.returncode, 2, label + ": " + message)
        self.assertRegex(message, r"CRC|zlib|cut|damaged|signature", label)
        self.assertFalse(os.path.exists(out), label + ": an output was written")
        return True

    def test_flipped_bytes_and_cuts_that_pngtopnm_refuses(self):
        source = work("small.png")
        # A small photo and a palette file: their chunks, stream and check values.
        self.assertEqual(rastool("convert", work("flat.ras"), work("flat.small.png")).returncode, 0)
        self.assertEqual(rastool("convert", work("photo.ras"), source).returncode, 0)
        for png in (source, work("flat.small.png")):
            with open(png, "rb") as f:
                data = f.read()
            refused = 0
            # Every header byte, and 40 more spread over the file.
            places = list(range(8, 60)) + [len(data) * k // 41 for k in range(1, 41)] + \
                list(range(len(data) - 20, len(data)))
            for at in places:
                with self.subTest(png=os.path.basename(png), flipped=at):
                    refused += self.check_refused(flipped(data, at), "byte %d flipped" % at)
            for length in (0, 8, 20, 33, 40, len(data) // 3, len(data) // 2, len(data) - 12, len(data) - 1):
                with self.subTest(png=os.path.basename(png), cut=length):
                    refused += self.check_refused(data[:length], "cut at %d" % length)
            self.assertGreater(refused, 40)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--rastool", required=True)
    parser.add_argument("--images", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--size", type=int, default=512)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
