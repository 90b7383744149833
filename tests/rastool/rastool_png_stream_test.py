#!/usr/bin/env python3
"""rastool's PNG reader on files whose chunks are sound (every CRC right) but
whose image data are not, and on files that ask for more than they hold.

    rastool_png_stream_test.py --rastool PATH [--emulator wine] [--linux PATH] --work FOLDER

Each damaged file is refused by `convert` (exit 2, its own message, OUT kept
as it was) and by `info --check` (exit 1, the same message), while `info`,
which reads only the chunks before the image data, still describes it.
An interlaced palette file with indices past its PLTE converts the same on
every run, with those pixels black and a warning (under valgrind on Linux: no
byte of the output comes from memory never written). A 68-byte file whose
IHDR claims gigabytes of rows is refused before any room is made for them.
Under wine the same table runs, and the pictures are the Linux rastool's
byte for byte (--linux).
"""
import argparse
import os
import resource
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

ARGS = None
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, stream, colour_type=0, depth=8, interlace=0, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    return SIGNATURE + chunk(b"IHDR", header) + extra + chunk(b"IDAT", stream) + chunk(b"IEND", b"")


# An 8 x 8 grey picture: eight rows, each a filter byte and 8 samples.
ROWS = b"".join(b"\0" + bytes((x * 16 + y) & 255 for x in range(8)) for y in range(8))
GOOD = png(8, 8, zlib.compress(ROWS))


def unended(data):
    """A zlib stream of data without its final block: flushed, never ended."""
    compressor = zlib.compressobj()
    return compressor.compress(data) + compressor.flush(zlib.Z_SYNC_FLUSH)


def with_adler(stream, adler):
    return stream[:-4] + struct.pack(">I", adler)


# name, file bytes, what the message says (convert and info --check alike).
# The damage of the text chunk lies before the image data, where info reads
# too: info cannot describe that file (exit 2, the message on standard error).
DAMAGED = [
    ("rows stop early", png(8, 8, zlib.compress(ROWS[:-9])), "the image data stop early: row 7 of 8 is not in them"),
    ("stream holds more than the rows", png(8, 8, zlib.compress(ROWS + bytes(9))),
     "their zlib stream holds more bytes than the image's rows"),
    ("stream ends before its end mark", png(8, 8, unended(ROWS)),
     "the image data are cut: their zlib stream ends before its end mark"),
    ("stream without its Adler-32 value", png(8, 8, zlib.compress(ROWS)[:-4]),
     "the image data are cut: their zlib stream ends before its end mark"),
    ("Adler-32 value wrong", png(8, 8, with_adler(zlib.compress(ROWS), 12345)),
     "the image data are damaged: their zlib stream is not valid"),
    ("data that are not deflate", png(8, 8, b"\x78\x9c\xff\xff\xff\xff" + bytes(20)),
     "the image data are damaged: their zlib stream is not valid"),
    ("an interlaced file's passes stop early", png(9, 9, zlib.compress(bytes(60)), interlace=1),
     "the image data stop early"),
    ("a CRC wrong in a text chunk", GOOD[:33] + chunk(b"tEXt", b"a\0b")[:-1] + b"\0" + GOOD[33:], "CRC"),
    ("cut inside the image data", GOOD[:60], "the file is cut: it ends at byte 60, in its image data"),
    ("cut before IEND", GOOD[:-12], "the file is cut: it ends at byte %d, before the IEND chunk" % (len(GOOD) - 12)),
    ("IHDR larger than the file can hold", png(100000, 100000, zlib.compress(b"")),
     "pixels, whose rows take 10000100000 bytes, more than a file of"),
]


def run(*command, **options):
    return subprocess.run(list(command), capture_output=True, **options)


def rastool(*arguments, **options):
    return run(*ARGS.emulator, ARGS.rastool, *arguments, **options)


def work(name):
    return os.path.join(ARGS.work, name)


def write(name, data):
    with open(work(name), "wb") as f:
        f.write(data)
    return work(name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sanitized():
    """The AddressSanitizer build: no address-space limit, no valgrind."""
    with open(ARGS.rastool, "rb") as f:
        return b"__asan_init" in f.read()


def past_palette_file():
    """9 x 9, Adam7, two PLTE entries (red, green), indices 0 to 200."""
    starts = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in starts:
        for y in range(y0, 9, dy):
            xs = range(x0, 9, dx)
            if len(xs):
                raw += b"\0" + bytes((x * 23 + y * 7) % 201 for x in xs)
    return png(9, 9, zlib.compress(raw), colour_type=3, interlace=1, extra=chunk(b"PLTE", b"\xff\0\0\0\xff\0"))


class StreamChecks(unittest.TestCase):
    def test_each_damaged_stream_refused_with_its_own_message(self):
        kept = b"P5\n1 1\n255\n\x07"
        for name, data, says in DAMAGED:
            with self.subTest(name):
                path = write("damaged.png", data)
                out = write("kept.pgm", kept)
                converted = rastool("convert", path, out)
                message = converted.stderr.decode()
                self.assertEqual(converted.returncode, 2, message)
                self.assertIn(says, message)
                self.assertEqual(read(out), kept, "OUT changed")
                before_data = name == "a CRC wrong in a text chunk"
                checked = rastool("info", "--check", path)
                self.assertEqual(checked.returncode, 2 if before_data else 1, checked.stdout + checked.stderr)
                self.assertIn(says, (checked.stderr if before_data else checked.stdout).decode())
                described = rastool("info", path)
                self.assertEqual(described.returncode, 2 if before_data else 0, described.stderr)
                if not before_data:
                    self.assertIn(b": PNG ", described.stdout)

    def test_messages_differ_for_each_check_of_the_stream(self):
        stream = [says for name, _, says in DAMAGED[:3]]
        self.assertEqual(len(set(stream)), 3)

    def test_the_sound_file_is_whole_to_both(self):
        path = write("good.png", GOOD)
        checked = rastool("info", "--check", path)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn(b"; whole", checked.stdout)
        converted = rastool("convert", path, "pgm:-")
        self.assertEqual(converted.returncode, 0, converted.stderr)
        self.assertEqual(converted.stdout, b"P5\n8 8\n255\n" + bytes(b for i, b in enumerate(ROWS) if i % 9))

    def test_info_reads_no_byte_past_the_first_image_data_chunk(self):
        # The image data replaced by bytes that are not there: a file cut
        # right after IDAT's length and type is still described by info.
        head = GOOD[:33 + 8]
        path = write("head.png", head)
        described = rastool("info", path)
        self.assertEqual(described.returncode, 0, described.stderr)
        self.assertIn(b"PNG 8 x 8, 8-bit grey, not interlaced", described.stdout)
        checked = rastool("info", "--check", path)
        self.assertEqual(checked.returncode, 1)
        self.assertIn(b"damaged: the file is cut", checked.stdout)


class Limits(unittest.TestCase):
    def test_a_68_byte_file_asking_for_gigabytes_is_refused_before_any_room_is_made(self):
        # 60000 x 60000 RGB: 10.8 GB of rows; 32768 x 16384 RGB: 1.6 GB, which
        # a 32-bit process could map: the file's 68 bytes hold neither.
        for width, height in ((60000, 60000), (32768, 16384)):
            with self.subTest(width=width, height=height):
                data = png(width, height, zlib.compress(bytes(3)), colour_type=2)
                self.assertEqual(len(data), 68)
                path = write("huge.png", data)
                limit = None
                if not ARGS.emulator and not sanitized():
                    # Under a limit of 256 MiB an allocation of the rows would
                    # fail with another message.
                    def limit():
                        resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))
                converted = rastool("convert", path, work("huge.ppm"), preexec_fn=limit)
                self.assertEqual(converted.returncode, 2)
                self.assertIn(b"more than a file of 68 bytes can hold compressed", converted.stderr)
                self.assertFalse(os.path.exists(work("huge.ppm")))


class PastThePalette(unittest.TestCase):
    def test_indices_past_the_palette_show_black_the_same_every_run_with_a_warning(self):
        path = write("past.png", past_palette_file())
        outputs = []
        for _ in range(3):
            converted = rastool("convert", path, "ppm:-")
            self.assertEqual(converted.returncode, 0, converted.stderr)
            self.assertIn(b"pixel indices past the palette's 2 entries, shown as black", converted.stderr)
            outputs.append(converted.stdout)
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], outputs[2])
        pixels = outputs[0][len(b"P6\n9 9\n255\n"):]
        colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
        self.assertLessEqual(colours, {b"\xff\0\0", b"\0\xff\0", b"\0\0\0"})
        self.assertIn(b"\0\0\0", colours)
        # Index 0 and 1 at their places, everything past them black.
        self.assertEqual(pixels[:3], b"\xff\0\0")
        checked = rastool("info", "--check", path)
        self.assertEqual(checked.returncode, 1)
        self.assertIn(b"pixel indices past the palette's 2 entries", checked.stdout)

    @unittest.skipIf(shutil.which("valgrind") is None, "no valgrind")
    def test_no_unset_byte_reaches_the_output_under_valgrind(self):
        if ARGS.emulator or sanitized():
            self.skipTest("valgrind runs the Linux build without sanitizers")
        path = write("past.png", past_palette_file())
        for out in ("ppm:-", work("past.ras"), work("past.png.png")):
            with self.subTest(out=out):
                checked = run("valgrind", "--error-exitcode=99", "--track-origins=yes", "-q", ARGS.rastool,
                              "convert", path, out, "--quiet")
                self.assertEqual(checked.returncode, 0, checked.stderr.decode()[-3000:])


class SameBytes(unittest.TestCase):
    def test_wine_reads_the_pictures_the_linux_build_reads(self):
        if not ARGS.emulator or not ARGS.linux:
            self.skipTest("compares rastool.exe under wine with the Linux rastool")
        if not os.path.exists(ARGS.linux):
            self.skipTest("no Linux rastool at " + ARGS.linux)
        files = {"good.png": GOOD, "past.png": past_palette_file()}
        for name, data in files.items():
            path = write(name, data)
            for out in ("ppm:-", "ras:-", "png:-"):
                with self.subTest(file=name, out=out):
                    linux = run(ARGS.linux, "convert", path, out)
                    win = rastool("convert", path, out)
                    self.assertEqual(linux.returncode, 0)
                    self.assertEqual(win.returncode, 0)
                    self.assertEqual(win.stdout, linux.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--rastool", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("--linux")
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
