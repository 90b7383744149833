#!/usr/bin/env python3
"""rastool never loses a file and never passes a damaged picture off as a good one.

One table of cases, each run against the built rastool as a person runs it:
files in a fresh folder, the command, then its exit status, a part of what it
says, and the bytes of IN and of any OUT that existed before, which must be as
they were (or, where the case says so, the new output). No case may leave a
temporary file behind.

    rastool_safety_test.py --rastool PATH [--emulator wine] --work FOLDER

With --emulator (rastool.exe under wine) the cases marked for Win32 run; the
others use what only a POSIX system has (symbolic links, permissions,
signals). On Linux a long conversion is also killed at several moments, with
SIGKILL and SIGTERM: OUT must then be the old file or the whole new one.
"""
import fcntl
import glob
import os
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

import cli_table
from cli_table import command, fresh_folder

ARGS = None
MAGIC = 0x59A66A95


def raster(width, height, depth, ras_type=1, map_type=0, map_bytes=b"", pixels=None, fields=None):
    """A Sun Raster file; fields overrides header fields by name with full
    32-bit values (width, height, depth, type, maptype, maplength)."""
    unpadded = {1: (width + 7) // 8, 4: (width + 1) // 2, 8: width, 24: 3 * width, 32: 4 * width}.get(depth, width)
    padded = (unpadded + 1) // 2 * 2
    if pixels is None:
        pixels = bytes((x * 7 + y * 13) & 0xFF for y in range(height) for x in range(padded))
    values = {"width": width, "height": height, "depth": depth, "length": unpadded * height, "type": ras_type,
              "maptype": map_type, "maplength": len(map_bytes)}
    values.update(fields or {})
    order = ["width", "height", "depth", "length", "type", "maptype", "maplength"]
    return struct.pack(">8I", MAGIC, *[values[k] for k in order]) + map_bytes + pixels


def ppm(width, height):
    pixels = bytes((x * 5 + y * 3 + c * 80) & 0xFF for y in range(height) for x in range(width) for c in range(3))
    return b"P6\n%d %d\n255\n" % (width, height) + pixels


PICTURE = raster(300, 200, 24)             # 300 x 200, 24 bits, plain: 60032 bytes
GREY_MAP = bytes(range(256)) * 3
PRECIOUS = b"precious\n"
# A run-length file of another writer: KDE kimageformats' test file (tests/data/samples/SOURCES.md).
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "samples",
                       "KDE_kimageformats_rle_pal8bit.ras"), "rb") as sample:
    SAMPLE_RLE = sample.read()


def ppm_of_raster24(data, width, height):
    """The PPM of a plain 24-bit Sun Raster file of even row length (blue, green, red)."""
    pixels = data[32:]
    rgb = bytearray(pixels)
    rgb[0::3], rgb[2::3] = pixels[2::3], pixels[0::3]
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb)


PICTURE_PPM = ppm_of_raster24(PICTURE, 300, 200)
GONE = 99999999  # a process id no system gives out (Linux: above pid_max; Win32: not a process)


def free_process_number():
    """A process number this system gives out and no process has now."""
    with open("/proc/sys/kernel/pid_max") as f:
        number = int(f.read()) - 1
    while number > 300:
        try:
            os.kill(number, 0)
        except ProcessLookupError:
            return number
        except PermissionError:
            pass
        number -= 1
    raise RuntimeError("no free process number")


FREE = free_process_number()
GiB = 1 << 30


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


# A PNG's signature, IHDR (40000 x 40000 RGB) and the length and type of an
# IDAT chunk; the bytes after them are not read by info.
BIG_PNG_HEAD = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 40000, 40000, 8, 2, 0, 0, 0)) + \
    struct.pack(">I", 0x7FFFFFF0) + b"IDAT"


class Sparse:
    """A large file of which only the head is written: compared by its size and head."""

    def __init__(self, head, size):
        self.head, self.size = head, size


# A 1-bit Sun Raster file, all white, whose PPM is above 2 GiB: 65520 x 11000
# pixels of 3 bytes.
WIDE_WHITE = Sparse(struct.pack(">8I", MAGIC, 65520, 11000, 1, 8190 * 11000, 1, 0, 0), 32 + 8190 * 11000)
WIDE_WHITE_PPM = Sparse(b"P6\n65520 11000\n255\n", 19 + 65520 * 11000 * 3)


def cut(data, length):
    return data[:length]


# Each case: name; the files made first; the arguments (or a bash command line,
# "shell", with $RASTOOL); the exit status; texts the output must contain
# ("silent": nothing at all); the files that must be absent afterwards, those
# that must hold given bytes ("made"; "tail": their last bytes), the names
# that must still be symbolic links; and whether it runs under wine. Every
# file made first must be byte for byte as it was (a Sparse file: its size
# and head), except those in "changed" (which must then differ) or "made".
# "fifos" are FIFOs whose writer must get all of its bytes taken; "stdin" a
# file for standard input, "stdout" one for standard output; "locked" files
# are held with a lock while rastool runs; "leftovers" are temporary files'
# names that must stay.
CASES = [
    # ---- the same file under another name ----------------------------------------
    dict(name="OUT is IN by name, FORMAT:PATH", files={"q.bin": PICTURE}, args=["convert", "ras:q.bin", "ppm:q.bin"],
         status=2, says=["q.bin: is the same file as q.bin"], wine=True),
    dict(name="OUT is IN by another path", files={"q.ras": PICTURE}, args=["convert", "q.ras", "./q.ras", "--rle"],
         status=2, says=["is the same file as q.ras"], wine=True),
    dict(name="OUT is a hard link to IN", files={"q.ras": PICTURE}, hard_links={"h.ppm": "q.ras"},
         args=["convert", "q.ras", "ppm:h.ppm"], status=2, says=["h.ppm: is the same file as q.ras"], wine=True),
    dict(name="OUT is a symbolic link to IN", files={"q.ras": PICTURE}, symlinks={"s.ppm": "q.ras"},
         args=["convert", "q.ras", "ppm:s.ppm"], status=2, says=["s.ppm: is the same file as q.ras"]),
    # ---- an existing OUT is never lost ---------------------------------------------
    dict(name="a refused conversion leaves OUT", files={"colour.ras": PICTURE, "keep.ras": PRECIOUS},
         args=["convert", "colour.ras", "keep.ras", "--depth", "1"], status=2,
         says=["keep.ras: the image has 256 colours, more than 1 bit holds (2)", "--colors 2 or --mono"], wine=True),
    dict(name="a damaged IN leaves OUT", files={"half.ras": cut(PICTURE, 30016), "keep.ppm": PRECIOUS},
         args=["convert", "half.ras", "keep.ppm"], status=2, says=["half.ras: the file is 30016 bytes long"],
         wine=True),
    dict(name="too many colours for --depth 4 leave OUT", files={"colour.ras": PICTURE, "keep.ras": PRECIOUS},
         args=["convert", "colour.ras", "keep.ras", "--depth", "4"], status=2,
         says=["keep.ras: the image has 256 colours, more than 4 bits hold (16)"], wine=True),
    dict(name="a good conversion replaces OUT whole", files={"colour.ras": PICTURE, "old.ppm": PRECIOUS},
         args=["convert", "colour.ras", "old.ppm"], status=0, says=[], changed={"old.ppm"}, wine=True),
    # ---- writes that fail are errors ------------------------------------------------
    dict(name="PNG to /dev/full", files={"colour.ras": PICTURE}, args=["convert", "colour.ras", "png:/dev/full"],
         status=2, says=["/dev/full: writing failed (No space left on device)"], wine=True),
    dict(name="PPM to /dev/full", files={"colour.ras": PICTURE}, args=["convert", "colour.ras", "ppm:/dev/full"],
         status=2, says=["/dev/full: writing failed (No space left on device)"], wine=True),
    dict(name="Sun Raster to /dev/full", files={"p.ppm": ppm(40, 30)}, args=["convert", "p.ppm", "ras:/dev/full"],
         status=2, says=["/dev/full: writing failed (No space left on device)"], wine=True),
    dict(name="standard output on /dev/full", files={"colour.ras": PICTURE}, args=["convert", "colour.ras", "ppm:-"],
         stdout="/dev/full", status=2, says=["-: writing failed (No space left on device)"]),
    dict(name="/dev/null is written, not replaced", files={"colour.ras": PICTURE},
         args=["convert", "colour.ras", "png:/dev/null"], status=0, says=[], wine=True),
    dict(name="Sun Raster to /dev/null",
         files={"p.ppm": ppm(40, 30)}, args=["convert", "p.ppm", "ras:/dev/null"], status=0, says=[], wine=True),
    dict(name="run-length Sun Raster to /dev/null", files={"p.ppm": ppm(40, 30)},
         args=["convert", "p.ppm", "ras:/dev/null", "--rle"], status=0, says=[], wine=True),
    # ---- files that cannot hold their picture ---------------------------------------
    dict(name="plain file cut in half", files={"half.ras": cut(PICTURE, 30016)},
         args=["convert", "half.ras", "half.ppm"], status=2,
         says=["half.ras: the file is 30016 bytes long, but its 200 rows of 900 bytes from byte 32 need 180032",
               "150016 bytes are missing, rows 33 to 199 (167 of 200) are missing", "--partial"],
         absent=["half.ppm"], wine=True),
    dict(name="plain file one pixel byte short", files={"short.ras": cut(PICTURE, len(PICTURE) - 1)},
         args=["convert", "short.ras", "short.ppm"], status=2, says=["1 byte is missing, row 199 (1 of 200) is missing"],
         absent=["short.ppm"]),
    # The loader's own choice of row length: 5 x 3 at 8 bits is 47 bytes with
    # unpadded rows; any other size means padded rows of 6 bytes.
    dict(name="unpadded rows that fill the file exactly: refused", files={"u.ras": raster(5, 3, 8, pixels=bytes(15))},
         args=["convert", "u.ras", "u.pgm"], status=2,
         says=["u.ras: the file is exactly 3 rows of 5 bytes long, without the padding byte",
               "(--partial converts it anyway, as the module reads it, rows of 5 bytes)"], absent=["u.pgm"], wine=True),
    dict(name="one byte more: padded rows, a pixel byte short", files={"p.ras": raster(5, 3, 8, pixels=bytes(16))},
         args=["convert", "p.ras", "p.pgm"], status=2,
         says=["p.ras: the file is 48 bytes long, but its 3 rows of 6 bytes from byte 32 need 49",
               "1 byte is missing, row 2 (1 of 3) is missing"], absent=["p.pgm"]),
    dict(name="only the last row's padding byte absent", files={"p.ras": raster(5, 3, 8, pixels=bytes(17))},
         args=["convert", "p.ras", "p.pgm"], status=0, says=[]),
    dict(name="132-byte header claiming 20000 x 20000 x 8",
         files={"huge.ras": raster(20000, 20000, 8, pixels=bytes(100))}, args=["convert", "huge.ras", "huge.png"],
         status=2, says=["huge.ras: the file is 132 bytes long", "399999900 bytes are missing"], absent=["huge.png"],
         wine=True),
    dict(name="300-byte run-length file claiming 16000 x 16000 x 24",
         files={"huge.ras": raster(16000, 16000, 24, ras_type=2, pixels=b"\x80\xff\x07" * 89 + b"\x01")},
         args=["convert", "huge.ras", "huge.ppm"], status=2,
         says=["the run-length stream ends after 268 bytes, which decode to 22785 of the 768000000 bytes its "
               "16000 rows of 48000 bytes need: rows 0 to 15999 (16000 of 16000) are missing"], absent=["huge.ppm"],
         wine=True),
    # --partial makes at most 64 times the pixel bytes present (or 1 MiB) of a
    # cut file, checked before anything is allocated; --partial-unbounded
    # asks for the rest. 100 pixel bytes of a 1024 x 2048 x 8 picture (2 MiB).
    dict(name="cut file past --partial's bound: refused, naming --partial-unbounded",
         files={"tiny.ras": raster(1024, 2048, 8, pixels=bytes(range(1, 101))), "keep.pgm": PRECIOUS},
         args=["convert", "tiny.ras", "keep.pgm", "--partial"], status=2,
         says=["tiny.ras: the file is 132 bytes long", "--partial converts a picture of at most 64 times the pixel "
               "bytes the file holds (or 1 MiB), and this one's 2097152 bytes are more than 64 times the 100 there "
               "(--partial-unbounded converts it whatever its size)"], wine=True),
    dict(name="cut file past --partial's bound, --partial-unbounded: converted, the missing rows as 0",
         files={"tiny.ras": raster(1024, 2048, 8, pixels=bytes(range(1, 101))), "keep.pgm": PRECIOUS},
         args=["convert", "tiny.ras", "keep.pgm", "--partial", "--partial-unbounded"], status=0,
         says=["warning: tiny.ras: the file is 132 bytes long", "converted anyway (--partial), the missing rows as 0"],
         made={"keep.pgm": b"P5\n1024 2048\n255\n" + bytes(range(1, 101)) + bytes(1024 * 2048 - 100)}, wine=True),
    dict(name="--partial-unbounded without --partial: refused before any file is read",
         files={"tiny.ras": raster(1024, 2048, 8, pixels=bytes(range(1, 101))), "keep.pgm": PRECIOUS},
         args=["convert", "tiny.ras", "keep.pgm", "--partial-unbounded"], status=2,
         says=["--partial-unbounded lifts the bound of --partial and goes with it"], wine=True),
    dict(name="run-length stream that holds the picture passes the check",
         files={"flat.ras": raster(600, 1, 8, ras_type=2, pixels=b"\x80\xff\x07\x80\xff\x07\x80\x57\x07")},
         args=["convert", "flat.ras", "flat.pgm"], status=0, says=[], wine=True),
    # The stream's tokens say whether the picture is all there, whatever
    # ras_length gives: the stream's length, the unencoded size, or nothing.
    dict(name="run-length stream cut inside its last token",
         files={"cut.ras": raster(40, 10, 8, ras_type=2, pixels=b"\x80\xff\x07\x80\x8f", fields={"length": 6})},
         args=["convert", "cut.ras", "cut.pgm"], status=2,
         says=["cut.ras: the run-length stream ends inside a token after 5 bytes, which decode to 256 of the 400 "
               "bytes its 10 rows of 40 bytes need: rows 6 to 9 (4 of 10) are missing (--partial converts it anyway"],
         absent=["cut.pgm"], wine=True),
    dict(name="run-length file whole, ras_length the stream's length",
         files={"whole.ras": raster(40, 10, 8, ras_type=2, pixels=b"\x80\xff\x07\x80\x8f\x09",
                                    fields={"length": 6})},
         args=["convert", "whole.ras", "whole.pgm"], status=0, says=[], wine=True),
    dict(name="run-length file with a colour map cut, ras_length the unencoded size",
         files={"cut.ras": raster(40, 10, 8, ras_type=2, map_type=1, map_bytes=GREY_MAP,
                                  pixels=b"\x80\xff\x07\x80\x20\x01", fields={"length": 400})},
         args=["convert", "cut.ras", "cut.ppm"], status=2,
         says=["the run-length stream ends after 6 bytes, which decode to 289 of the 400 bytes",
               "rows 7 to 9 (3 of 10) are missing"], absent=["cut.ppm"]),
    dict(name="run-length file cut, converted with --partial",
         files={"cut.ras": raster(40, 10, 8, ras_type=2, pixels=b"\x80\xff\x07\x80\x20\x01")},
         args=["convert", "cut.ras", "cut.pgm", "--partial"], status=0,
         says=["warning: cut.ras: the run-length stream ends after 6 bytes", "rows 7 to 9 (3 of 10) are missing; "
               "converted anyway (--partial), the missing rows as 0"], wine=True),
    dict(name="another writer's run-length file cut in its stream",
         files={"other.ras": cut(SAMPLE_RLE, len(SAMPLE_RLE) // 2)}, args=["convert", "other.ras", "other.png"],
         status=2, says=["other.ras: the run-length stream ends", "are missing (--partial converts it anyway"],
         absent=["other.png"], wine=True),
    # ---- plain rows without their padding --------------------------------------------
    dict(name="plain rows exactly unpadded, --partial: read so, with a warning",
         files={"odd.ras": raster(5, 3, 8, pixels=bytes(range(15)))},
         args=["convert", "odd.ras", "odd.pgm", "--partial"], status=0,
         says=["warning: odd.ras: the file is exactly 3 rows of 5 bytes long, without the padding byte",
               "converted anyway (--partial), as the module reads it"],
         made={"odd.pgm": b"P5\n5 3\n255\n" + bytes(range(15))}, wine=True),
    # The module hands such rows without their padding byte: a picture kept
    # whole (Sun Raster out) once copied one byte more (AddressSanitizer).
    dict(name="plain rows exactly unpadded, --partial, to Sun Raster: no byte read past the row",
         files={"odd.ras": raster(5, 3, 8, pixels=bytes(range(15)))},
         args=["convert", "odd.ras", "out.ras", "--partial"], status=0, says=["warning: odd.ras"],
         tail={"out.ras": b"".join(bytes(range(5 * y, 5 * y + 5)) + b"\0" for y in range(3))},
         wine=True),
    # ---- info tells a whole file from a damaged one ------------------------------------
    dict(name="info --check: a whole file and a cut one",
         files={"whole.ras": PICTURE, "cut.ras": raster(40, 10, 8, ras_type=2, pixels=b"\x80\xff\x07\x80\x20\x01")},
         args=["info", "--check", "whole.ras", "cut.ras"], status=1,
         says=["whole.ras: Sun Raster 300 x 200", "padding; whole",
               "cut.ras: Sun Raster 40 x 10", "; truncated: the run-length stream ends after 6 bytes",
               "rows 7 to 9 (3 of 10) are missing"], wine=True),
    dict(name="info --check: bytes after the picture",
         files={"long.ras": PICTURE + b"\0\0\0"}, args=["info", "--check", "long.ras"], status=1,
         says=["; trailing bytes: 3 bytes follow the picture's rows"], wine=True),
    dict(name="info --check: every file whole",
         files={"whole.ras": PICTURE, "other.ras": SAMPLE_RLE}, args=["info", "--check", "whole.ras", "other.ras"],
         status=0, says=["other.ras: Sun Raster", "; whole"], wine=True),
    dict(name="info --check: a file cut inside its colour map",
         files={"map.ras": raster(5, 3, 8, map_type=1, map_bytes=GREY_MAP, pixels=b"")[:40]},
         args=["info", "--check", "map.ras"], status=1, says=["; truncated: the file ends inside its colour map"],
         wine=True),
    dict(name="info -v, the short --verbose", files={"whole.ras": PICTURE}, args=["info", "-v", "whole.ras"],
         status=0, says=["ras_magic", "state          whole"], wine=True),
    dict(name="info without --check: a cut file is marked, the status is 0",
         files={"half.ras": cut(PICTURE, 30016)}, args=["info", "half.ras"], status=0,
         says=["; truncated: the file is 30016 bytes long", "rows 33 to 199 (167 of 200) are missing"], wine=True),
    # ---- pictures without pixels: rows of no bytes -----------------------------------
    dict(name="a PPM of width 0 at 1 bit (once a division by zero)", files={"z.ppm": b"P6\n0 3\n255\n"},
         args=["convert", "z.ppm", "z.ras", "--depth", "1"], status=2,
         says=["z.ppm: the image has no pixels (the header says 0 x 3)"], absent=["z.ras"], wine=True),
    dict(name="a PPM of width 0, run-length", files={"z.ppm": b"P6\n0 3\n255\n"},
         args=["convert", "z.ppm", "z.ras", "--rle"], status=2, says=["z.ppm: the image has no pixels"],
         absent=["z.ras"], wine=True),
    # ---- header fields the module would misread -------------------------------------
    dict(name="width field 70000", files={"w.ras": raster(4464, 1, 8, fields={"width": 70000})},
         args=["convert", "w.ras", "w.ppm"], status=2,
         says=["w.ras: the header's ras_width is 70000 (0x00011170), more than the 16 bits", "would read 4464"],
         absent=["w.ppm"], wine=True),
    dict(name="height field 65537", files={"h.ras": raster(2, 1, 8, fields={"height": 65537})},
         args=["convert", "h.ras", "h.ppm"], status=2, says=["ras_height is 65537"], absent=["h.ppm"]),
    dict(name="depth field 00 01 00 08", files={"d.ras": raster(2, 1, 8, fields={"depth": 0x10008})},
         args=["convert", "d.ras", "d.ppm"], status=2, says=["ras_depth is 65544 (0x00010008)"], absent=["d.ppm"]),
    dict(name="ras_type 4, embedded TIFF", files={"t.ras": raster(2, 1, 8, ras_type=4)},
         args=["convert", "t.ras", "t.ppm"], status=2, says=["ras_type 4 (RT_FORMAT_TIFF"], absent=["t.ppm"],
         wine=True),
    dict(name="ras_type 5, embedded IFF", files={"t.ras": raster(2, 1, 8, ras_type=5)},
         args=["convert", "t.ras", "t.ppm"], status=2, says=["ras_type 5 (RT_FORMAT_IFF"], absent=["t.ppm"]),
    dict(name="ras_type 0xFFFF", files={"t.ras": raster(2, 1, 8, ras_type=0xFFFF)},
         args=["convert", "t.ras", "t.ppm"], status=2, says=["ras_type 65535 is not a Sun Raster type"],
         absent=["t.ppm"]),
    dict(name="map type 2 loads with a warning",
         files={"raw.ras": raster(2, 1, 8, map_type=2, map_bytes=b"\x00\x11\x22", pixels=b"\x00\x00")},
         args=["convert", "raw.ras", "raw.pgm"], status=0,
         says=["warning: raw.ras: ras_maptype 2 (RMT_RAW", "takes its 3 bytes as the first pixel bytes",
               "16 grey levels"], wine=True),
    dict(name="map type 7 loads with a warning",
         files={"seven.ras": raster(8, 1, 1, map_type=7, map_bytes=b"\x01", pixels=b"\x0f")},
         args=["convert", "seven.ras", "seven.pbm"], status=0,
         says=["warning: seven.ras: ras_maptype 7 is not a map type of the format: the module does not read the map",
               "takes its 1 byte as the first pixel bytes", "white (0) and black (1)"]),
    # ---- the module's refusals, explained from the header ---------------------------
    dict(name="map type 1, map length 769",
         files={"m.ras": raster(1, 1, 8, map_type=1, map_bytes=bytes(769), pixels=b"\x00\x00")},
         args=["convert", "m.ras", "m.ppm"], status=2,
         says=["m.ras: the colour map is 769 bytes, more than the 768 (256 colours) the module reads"],
         absent=["m.ppm"], wine=True),
    dict(name="depth 16", files={"d.ras": raster(2, 1, 16, pixels=bytes(4))}, args=["convert", "d.ras", "d.ppm"],
         status=2, says=["d.ras: depth 16 has no Sun Raster row layout"], absent=["d.ppm"], wine=True),
    # ---- names that cannot be read or written ---------------------------------------
    dict(name="IN is a directory", folders=["in.ras"], args=["convert", "ras:in.ras", "x.ppm"], status=2,
         says=["in.ras: is a directory"], absent=["x.ppm"], wine=True),
    dict(name="OUT is a directory", files={"colour.ras": PICTURE}, folders=["out.ppm"],
         args=["convert", "colour.ras", "out.ppm"], status=2, says=["out.ppm: is a directory"], wine=True),
    dict(name="IN does not exist", args=["convert", "missing.ras", "x.ppm"], status=2,
         says=["missing.ras: cannot open the file (No such file or directory)"], absent=["x.ppm"]),
    dict(name="OUT's folder does not exist", files={"colour.ras": PICTURE},
         args=["convert", "colour.ras", "none/x.ppm"], status=2,
         says=["none/x.ppm: cannot create the file (No such file or directory)"]),
    # ---- inputs that can be read once: read once, no hang ---------------------------
    # A FIFO's writer must see all of its bytes taken (no SIGPIPE, no wait).
    dict(name="a FIFO as IN", fifos={"in.ras": PICTURE}, args=["convert", "in.ras", "out.ppm"], status=0, says=[],
         made={"out.ppm": PICTURE_PPM}),
    dict(name="a FIFO to info", fifos={"in.ras": PICTURE}, args=["info", "in.ras"], status=0,
         says=["in.ras: Sun Raster 300 x 200, 24 bits"]),
    dict(name="one FIFO named twice", fifos={"in.ras": PICTURE}, args=["compare", "in.ras", "in.ras"], status=0,
         says=["same pixels (300 x 200)"]),
    dict(name="a process substitution as IN", files={"colour.ras": PICTURE},
         shell='"$RASTOOL" convert <(cat colour.ras) out.ppm && "$RASTOOL" compare <(cat out.ppm) colour.ras',
         status=0, says=["/dev/fd/", "same pixels (300 x 200)"], made={"out.ppm": PICTURE_PPM}),
    dict(name="a pipe on standard input", files={"colour.ras": PICTURE}, stdin="colour.ras",
         args=["convert", "-", "out.ppm"], status=0, says=[], made={"out.ppm": PICTURE_PPM}, wine=True),
    dict(name="an endless device that holds no image", args=["info", "/dev/zero"], status=2,
         says=["/dev/zero: not an image rastool reads"]),
    # ---- no error lost --------------------------------------------------------------
    dict(name="info on /dev/full", files={"colour.ras": PICTURE}, args=["info", "colour.ras"], stdout="/dev/full",
         status=2, says=["rastool: standard output: writing failed ("], wine=True),
    dict(name="compare on /dev/full", files={"colour.ras": PICTURE}, args=["compare", "colour.ras", "colour.ras"],
         stdout="/dev/full", status=2, says=["rastool: standard output: writing failed ("], wine=True),
    dict(name="--help on /dev/full", args=["--help"], stdout="/dev/full", status=2,
         says=["rastool: standard output: writing failed ("], wine=True),
    dict(name="--version on /dev/full", args=["--version"], stdout="/dev/full", status=2,
         says=["rastool: standard output: writing failed ("], wine=True),
    dict(name="info -v", files={"colour.ras": PICTURE}, args=["info", "-v", "colour.ras"], status=0,
         says=["ras_magic      1504078485  0x59A66A95"], wine=True),
    dict(name="an unknown short option", files={"colour.ras": PICTURE}, args=["info", "-x", "colour.ras"], status=2,
         says=["unknown option '-x' for info", "./-x"], wine=True),
    dict(name="compare - -", args=["compare", "-", "ppm:-"], status=2,
         says=["compare - -: standard input is one stream and holds one image"], wine=True),
    dict(name="- as OUT", files={"colour.ras": PICTURE}, args=["convert", "colour.ras", "-"], status=2,
         says=["-: standard output has no name to show the format to write: name it as FORMAT:- (ppm:-"], wine=True),
    dict(name="--quiet drops warnings, not errors",
         files={"raw.ras": raster(2, 1, 8, map_type=2, map_bytes=b"\x00\x11\x22", pixels=b"\x00\x00")},
         args=["convert", "--quiet", "raw.ras", "raw.pgm"], status=0, says=[], silent=True, wine=True),
    dict(name="-q keeps errors", files={"half.ras": cut(PICTURE, 30016)}, args=["convert", "-q", "half.ras", "h.ppm"],
         status=2, says=["half.ras: the file is 30016 bytes long"], absent=["h.ppm"], wine=True),
    # ---- names beyond ASCII (Win32: the UTF-8 code page of rastool.exe's manifest) ---
    dict(name="Unicode names in and out", files={"☃.ras": PICTURE},
         args=["convert", "☃.ras", "日本.ppm"], status=0, says=[], made={"日本.ppm": PICTURE_PPM}, wine=True),
    dict(name="Unicode names through the module", files={"日本.ppm": PICTURE_PPM},
         args=["convert", "日本.ppm", "☃.ras"], status=0, says=[], made={"☃.ras": PICTURE}, wine=True),
    dict(name="a batch into a Unicode folder", files={"☃.ras": PICTURE},
         args=["convert", "--to", "ppm", "--out-dir", "日本", "☃.ras"], status=0, says=["1 converted, 0 failed"],
         made={"日本/☃.ppm": PICTURE_PPM}, wine=True),
    dict(name="Unicode names in messages", files={"☃.ras": PICTURE}, args=["info", "☃.ras", "日本.ras"], status=2,
         says=["☃.ras: Sun Raster 300 x 200", "日本.ras: cannot open the file (No such file or directory)"],
         wine=True),
    # ---- links and leftovers --------------------------------------------------------
    dict(name="a dangling link as OUT", files={"colour.ras": PICTURE}, folders=["sub"],
         symlinks={"link.ppm": "sub/target.ppm"}, args=["convert", "colour.ras", "link.ppm"], status=0, says=[],
         made={"sub/target.ppm": PICTURE_PPM}, links=["link.ppm"]),
    dict(name="a chain of links, the last dangling", files={"colour.ras": PICTURE},
         symlinks={"first.ppm": "second.ppm", "second.ppm": "target.ppm"},
         args=["convert", "colour.ras", "first.ppm"], status=0, says=[], made={"target.ppm": PICTURE_PPM},
         links=["first.ppm", "second.ppm"]),
    dict(name="a loop of links as OUT", files={"colour.ras": PICTURE}, symlinks={"a.ppm": "b.ppm", "b.ppm": "a.ppm"},
         args=["convert", "colour.ras", "a.ppm"], status=2, says=["a.ppm: cannot write the file (Too many levels"],
         links=["a.ppm", "b.ppm"]),
    dict(name="a hard-linked OUT is refused", files={"colour.ras": PICTURE, "keep.ppm": PRECIOUS},
         hard_links={"other.ppm": "keep.ppm"}, args=["convert", "colour.ras", "keep.ppm"], status=2,
         says=["keep.ppm: has 2 names (hard links)", "convert IN FORMAT:- > OUT"], wine=True),
    dict(name="a hard-linked OUT written in place through standard output",
         files={"colour.ras": PICTURE, "keep.ppm": PRECIOUS}, hard_links={"other.ppm": "keep.ppm"},
         args=["convert", "colour.ras", "ppm:-"], stdout="keep.ppm", status=0, says=[],
         made={"keep.ppm": PICTURE_PPM, "other.ppm": PICTURE_PPM}, wine=True),
    # A killed rastool leaves its private folder (mode 0700) holding its file.
    dict(name="stale temporary files are removed",
         files={"colour.ras": PICTURE}, private={".out.ppm.rastool-%d-0" % FREE: b"left",
                                                 ".other.png.rastool-%d-17" % FREE: b"left"},
         args=["convert", "colour.ras", "out.ppm"], status=0, says=[], made={"out.ppm": PICTURE_PPM},
         absent=[".out.ppm.rastool-%d-0" % FREE, ".other.png.rastool-%d-17" % FREE], wine=True),
    # A living process's folder (this test's), one whose file is locked, one
    # of a process number no system gives out, one holding more than rastool
    # puts there, one that others may read, and a user's files named alike stay.
    dict(name="temporary files that are not stale stay",
         files={"colour.ras": PICTURE, ".notes.txt.rastool-%d-1" % FREE: b"mine", "out.rastool-%d-0" % FREE: b"mine",
                ".x.rastool-%d-0a" % FREE: b"mine", ".x.rastool-%d-" % FREE: b"mine"},
         private={".live.ppm.rastool-%d-0" % os.getpid(): b"live", ".held.ppm.rastool-%d-0" % FREE: b"held",
                  ".far.ppm.rastool-%d-0" % GONE: b"far", ".more.ppm.rastool-%d-0" % FREE: b"more",
                  ".open.ppm.rastool-%d-0" % FREE: b"open"},
         extra={".more.ppm.rastool-%d-0/notes" % FREE: b"mine"}, modes={".open.ppm.rastool-%d-0" % FREE: 0o755},
         locked=[".held.ppm.rastool-%d-0/new" % FREE], args=["convert", "colour.ras", "out.ppm"], status=0, says=[],
         made={"out.ppm": PICTURE_PPM},
         leftovers=[".live.ppm.rastool-%d-0" % os.getpid(), ".held.ppm.rastool-%d-0" % FREE,
                    ".far.ppm.rastool-%d-0" % GONE, ".more.ppm.rastool-%d-0" % FREE, ".open.ppm.rastool-%d-0" % FREE,
                    ".notes.txt.rastool-%d-1" % FREE, ".x.rastool-%d-0a" % FREE, ".x.rastool-%d-" % FREE]),
    dict(name="--no-clobber keeps an existing OUT", files={"colour.ras": PICTURE, "keep.ppm": PRECIOUS},
         args=["convert", "--no-clobber", "colour.ras", "keep.ppm"], status=2,
         says=["keep.ppm: exists, and is kept (--no-clobber)"], wine=True),
    dict(name="--no-clobber writes a new OUT", files={"colour.ras": PICTURE},
         args=["convert", "-n", "colour.ras", "new.ppm"], status=0, says=[], made={"new.ppm": PICTURE_PPM}, wine=True),
    dict(name="--no-clobber through a dangling link", files={"colour.ras": PICTURE}, symlinks={"l.ppm": "t.ppm"},
         args=["convert", "-n", "colour.ras", "l.ppm"], status=0, says=[], made={"t.ppm": PICTURE_PPM},
         links=["l.ppm"]),
    dict(name="--no-clobber in a batch", files={"a.ras": PICTURE, "b.ras": PICTURE, "b.ppm": PRECIOUS},
         args=["convert", "--to", "ppm", "-n", "--jobs", "1", "a.ras", "b.ras"], status=2,
         says=["b.ppm: exists, and is kept (--no-clobber)", "1 converted, 1 failed"], made={"a.ppm": PICTURE_PPM},
         wine=True),
    # ---- files above 2 GiB ----------------------------------------------------------
    dict(name="a netpbm file above 4 GiB described", files={"big.ppm": Sparse(b"P6\n40000 40000\n255\n", 5 * GiB)},
         args=["info", "big.ppm"], status=0, says=["big.ppm: PPM (P6, binary) 40000 x 40000", "file 5368709120 bytes"],
         wine=True),
    # netpbm, as pgmtopgm does, reads the picture and leaves what follows it.
    dict(name="a PGM whose file is 3 GiB converted",
         files={"tail.pgm": Sparse(b"P5\n4 2\n255\n" + bytes(range(8)), 3 * GiB)},
         args=["convert", "tail.pgm", "out.pgm"], status=0, says=[],
         made={"out.pgm": b"P5\n4 2\n255\n" + bytes(range(8))}, wine=True),
    # PNG is read as a stream: no limit of 2 GiB, and info reads only up to
    # the first IDAT chunk's header.
    dict(name="a PNG file above 2 GiB described",
         files={"big.png": Sparse(BIG_PNG_HEAD, 3 * GiB)}, args=["info", "big.png"], status=0,
         says=["big.png: PNG 40000 x 40000, 8-bit RGB, not interlaced, deflate, file 3221225472 bytes"],
         wine=True),
    dict(name="a Sun Raster file beyond the module's offsets refused",
         files={"big.ras": Sparse(raster(32768, 32768, 24, pixels=b""), 32 + 3 * GiB)},
         args=["convert", "big.ras", "out.ppm"], status=2,
         says=["big.ras: the file is 3221225504 bytes, and the module reads Sun Raster files of at most 2147483647 "
               "bytes (2 GiB - 1)"], absent=["out.ppm"], wine=True),
    dict(name="the same, its format named", files={"big.bin": Sparse(raster(32768, 32768, 24, pixels=b""), 3 * GiB)},
         args=["info", "ras:big.bin"], status=2, says=["at most 2147483647 bytes"], wine=True),
    dict(name="a PPM above 2 GiB written, streamed from Sun Raster", files={"white.ras": WIDE_WHITE},
         args=["convert", "white.ras", "white.ppm"], status=0, says=[], made={"white.ppm": WIDE_WHITE_PPM},
         tail={"white.ppm": b"\xff" * 64}, wine=True),
]


def temporaries(folder):
    return glob.glob(os.path.join(folder, "**", ".*.rastool-*"), recursive=True)


def run(folder, arguments, stdout=None, stdin=None, shell=None):
    """Exit status and what rastool printed. Output goes through files, not
    pipes: a wineserver that inherits a pipe would hold it open for seconds."""
    with tempfile.TemporaryFile() as said, tempfile.TemporaryFile() as errors:
        # Opened as a shell's > does: a file is cut to 0 in place.
        out = open(os.path.join(folder, stdout), "wb") if stdout else said
        source = open(os.path.join(folder, stdin), "rb") if stdin else subprocess.DEVNULL
        try:
            if shell is not None:
                environment = dict(os.environ, RASTOOL=" ".join(command([])))
                line = ["bash", "-c", shell.replace('"$RASTOOL"', "$RASTOOL")]
                status = subprocess.run(line, cwd=folder, stdin=source, stdout=out, stderr=errors, env=environment,
                                        timeout=120).returncode
            else:
                status = subprocess.run(command(arguments), cwd=folder, stdin=source, stdout=out, stderr=errors,
                                        timeout=120).returncode
        finally:
            if stdout:
                out.close()
            if stdin:
                source.close()
        said.seek(0)
        errors.seek(0)
        return status, (said.read() + errors.read()).decode("utf-8", "replace")


def write_file(path, data):
    with open(path, "wb") as f:
        if isinstance(data, Sparse):
            f.write(data.head)
            f.truncate(data.size)
        else:
            f.write(data)


def same_bytes(test, path, data, what):
    if isinstance(data, Sparse):
        test.assertEqual(os.path.getsize(path), data.size, what + ": size")
        with open(path, "rb") as f:
            test.assertEqual(f.read(len(data.head)), data.head, what + ": head")
    else:
        with open(path, "rb") as f:
            test.assertEqual(f.read(), data, what)


class FifoWriter(threading.Thread):
    """Writes data into a FIFO once a reader opens it; done tells whether all
    of it was taken."""

    def __init__(self, path, data):
        super().__init__(daemon=True)
        self.path, self.data, self.done = path, data, False
        os.mkfifo(path)
        self.start()

    def run(self):
        try:
            with open(self.path, "wb") as f:
                f.write(self.data)
            self.done = True
        except OSError:
            pass

    def finish(self):
        """Unblocks a writer whose FIFO was never opened, then waits for it."""
        if self.is_alive():
            try:
                descriptor = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
                os.close(descriptor)
            except OSError:
                pass
        self.join(10)


class Table(unittest.TestCase):
    def test_cases(self):
        for number, case in cli_table.cases_here(CASES):
            with self.subTest(case["name"]):
                folder = fresh_folder("case%02d" % number)
                for name, data in case.get("files", {}).items():
                    write_file(os.path.join(folder, name), data)
                for name in case.get("folders", []):
                    os.makedirs(os.path.join(folder, name))
                for name, data in case.get("private", {}).items():
                    os.mkdir(os.path.join(folder, name), case.get("modes", {}).get(name, 0o700))
                    os.chmod(os.path.join(folder, name), case.get("modes", {}).get(name, 0o700))
                    write_file(os.path.join(folder, name, "new"), data)
                for name, data in case.get("extra", {}).items():
                    write_file(os.path.join(folder, name), data)
                for link, target in case.get("hard_links", {}).items():
                    os.link(os.path.join(folder, target), os.path.join(folder, link))
                for link, target in case.get("symlinks", {}).items():
                    os.symlink(target, os.path.join(folder, link))
                writers = [FifoWriter(os.path.join(folder, name), data) for name, data in case.get("fifos", {}).items()]
                held = []
                for name in case.get("locked", []):
                    held.append(open(os.path.join(folder, name), "rb"))
                    fcntl.flock(held[-1], fcntl.LOCK_EX)
                try:
                    status, text = run(folder, case.get("args"), case.get("stdout"), case.get("stdin"),
                                       case.get("shell"))
                finally:
                    for f in held:
                        f.close()
                    for writer in writers:
                        writer.finish()
                self.assertEqual(status, case["status"], text)
                for said in case["says"]:
                    self.assertIn(said, text)
                if case.get("silent"):
                    self.assertEqual(text, "")
                for writer in writers:
                    self.assertTrue(writer.done, writer.path + ": the FIFO's writer did not get all of its bytes taken")
                made = case.get("made", {})
                for name, data in case.get("files", {}).items():
                    path = os.path.join(folder, name)
                    if name in case.get("absent", []) or name in made:
                        continue
                    if name in case.get("changed", set()):
                        with open(path, "rb") as f:
                            self.assertNotEqual(f.read(), data, name)
                    else:
                        same_bytes(self, path, data, name + " changed")
                for name, data in made.items():
                    same_bytes(self, os.path.join(folder, name), data, name)
                for name, data in case.get("tail", {}).items():
                    with open(os.path.join(folder, name), "rb") as f:
                        f.seek(-len(data), os.SEEK_END)
                        self.assertEqual(f.read(), data, name + ": last bytes")
                for name in case.get("links", []):
                    self.assertTrue(os.path.islink(os.path.join(folder, name)), name + " is no longer a link")
                for name in case.get("absent", []):
                    self.assertFalse(os.path.exists(os.path.join(folder, name)), name + " exists")
                kept = sorted(os.path.join(folder, name) for name in case.get("leftovers", []))
                self.assertEqual(sorted(temporaries(folder)), kept)
                # Large files go as soon as they are checked.
                shutil.rmtree(folder, ignore_errors=True)

    def test_partial_converts_a_short_file_with_the_missing_rows_as_0(self):
        folder = fresh_folder("partial")
        whole = os.path.join(folder, "whole.ras")
        with open(whole, "wb") as f:
            f.write(PICTURE)
        with open(os.path.join(folder, "half.ras"), "wb") as f:
            f.write(cut(PICTURE, 30016))
        self.assertEqual(run(folder, ["convert", "whole.ras", "whole.ppm"])[0], 0)
        status, text = run(folder, ["convert", "half.ras", "half.ppm", "--partial"])
        self.assertEqual(status, 0, text)
        self.assertIn("warning: half.ras: the file is 30016 bytes long", text)
        self.assertIn("converted anyway (--partial), the missing rows as 0", text)
        with open(os.path.join(folder, "whole.ppm"), "rb") as f:
            expected = f.read()
        with open(os.path.join(folder, "half.ppm"), "rb") as f:
            got = f.read()
        header = len(b"P6\n300 200\n255\n")
        row = 900
        # Rows 0 to 32 are whole in the file; from row 33 the file has no data.
        self.assertEqual(len(got), len(expected))
        self.assertEqual(got[:header + 33 * row], expected[:header + 33 * row])
        self.assertEqual(got[header + 34 * row:], bytes(len(got) - header - 34 * row))

    def test_the_header_is_set_as_other_readers_take_it(self):
        folder = fresh_folder("readers-header")
        with open(os.path.join(folder, "odd.ppm"), "wb") as f:
            f.write(ppm(37, 5))
        with open(os.path.join(folder, "bw.pbm"), "wb") as f:
            f.write(b"P4\n37 5\n" + bytes((0xF0, 0x0F, 0xAA, 0x55, 0x81)) * 5)

        def header(name):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            fields = struct.unpack(">8I", data[:32])
            return fields[4], fields[6], fields[7], len(data)

        # (input, options, ras_length, ras_maptype, ras_maplength); None: the stream's length
        cases = [
            ("odd.ppm", [], 5 * 112, 0, 0), ("odd.ppm", ["--module-bytes"], 5 * 111, 0, 0),
            ("odd.ppm", ["--rle"], None, 0, 0), ("odd.ppm", ["--rle", "--module-bytes"], 5 * 111, 0, 0),
            ("bw.pbm", [], 5 * 6, 0, 0), ("bw.pbm", ["--module-bytes"], 37 * 5 // 8, 1, 6),
            ("bw.pbm", ["--rle"], None, 0, 0), ("bw.pbm", ["--rle", "--module-bytes"], 37 * 5 // 8, 1, 6),
        ]
        for number, (source, options, length, map_type, map_length) in enumerate(cases):
            with self.subTest(source=source, options=options):
                out = "out%d.ras" % number
                status, text = run(folder, ["convert", source, out] + options)
                self.assertEqual(status, 0, text)
                got = header(out)
                expected_length = got[3] - 32 - map_length if length is None else length
                self.assertEqual(got[:3], (expected_length, map_type, map_length))
                # The module's bytes and rastool's differ in bytes 16 to 27 at most.
                status, text = run(folder, ["compare", source, out])
                self.assertEqual(status, 0, text)
        # Standard output gets the bytes the file gets.
        status, text = run(folder, ["convert", "odd.ppm", "ras:-", "--rle"], stdout=os.path.join(folder, "std.ras"))
        self.assertEqual(status, 0, text)
        with open(os.path.join(folder, "std.ras"), "rb") as a, open(os.path.join(folder, "out2.ras"), "rb") as b:
            self.assertEqual(a.read(), b.read())


    def test_a_replaced_file_keeps_its_permissions_and_a_link_stays_a_link(self):
        if ARGS.emulator:
            self.skipTest("POSIX permissions and links")
        folder = fresh_folder("permissions")
        with open(os.path.join(folder, "colour.ras"), "wb") as f:
            f.write(PICTURE)
        os.makedirs(os.path.join(folder, "elsewhere"))
        target = os.path.join(folder, "elsewhere", "real.ppm")
        with open(target, "wb") as f:
            f.write(PRECIOUS)
        os.chmod(target, 0o640)
        owner = (65534, 65534) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        os.chown(target, *owner)  # root replaces another user's file: it stays theirs
        os.symlink("elsewhere/real.ppm", os.path.join(folder, "link.ppm"))
        status, text = run(folder, ["convert", "colour.ras", "link.ppm"])
        self.assertEqual(status, 0, text)
        self.assertTrue(os.path.islink(os.path.join(folder, "link.ppm")))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        self.assertEqual((os.stat(target).st_uid, os.stat(target).st_gid), owner)
        with open(target, "rb") as f:
            self.assertTrue(f.read().startswith(b"P6\n300 200\n255\n"))
        self.assertEqual(temporaries(folder), [])


    def test_a_file_that_may_not_be_written_is_not_replaced(self):
        if ARGS.emulator:
            self.skipTest("POSIX permissions")
        # As root every file may be written: rastool runs as nobody then, from
        # a copy in a folder nobody can reach (the build may lie in a folder
        # only its owner may enter).
        become = None
        program = ARGS.rastool
        place = tempfile.mkdtemp(prefix="rastool-as-nobody-")
        self.addCleanup(shutil.rmtree, place, True)
        os.chmod(place, 0o755)
        if os.geteuid() == 0:
            def become():
                os.setgid(65534)
                os.setuid(65534)
            built = os.path.dirname(ARGS.rastool)
            for name in [os.path.basename(ARGS.rastool)] + sorted(n for n in os.listdir(built) if ".so" in n):
                shutil.copy2(os.path.join(built, name), place)
            program = os.path.join(place, os.path.basename(ARGS.rastool))
        folder = os.path.join(place, "read-only")
        os.makedirs(folder)
        os.chmod(folder, 0o777)
        with open(os.path.join(folder, "colour.ras"), "wb") as f:
            f.write(PICTURE)
        out = os.path.join(folder, "kept.ppm")
        with open(out, "wb") as f:
            f.write(PRECIOUS)
        os.chmod(out, 0o444)
        with tempfile.TemporaryFile() as errors:
            status = subprocess.run([program, "convert", "colour.ras", "kept.ppm"], cwd=folder,
                                    stdout=subprocess.DEVNULL, stderr=errors, preexec_fn=become,
                                    timeout=120).returncode
            errors.seek(0)
            text = errors.read().decode()
        self.assertEqual(status, 2, text)
        self.assertIn("kept.ppm: cannot write the file (Permission denied)", text)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), PRECIOUS)
        self.assertEqual(temporaries(folder), [])


class Kills(unittest.TestCase):
    """A long conversion killed at several moments: OUT is the old file or the
    whole new one. After SIGTERM, SIGINT or SIGHUP no temporary file is left;
    after SIGKILL at most one."""

    def setUp(self):
        if ARGS.emulator:
            self.skipTest("signals are POSIX")
        self.folder = fresh_folder("kills")
        # Photo-like: the PNG encoder and the run-length encoder both have work.
        width, height = 2048, 1536
        row = bytes((x * 37 + (x * x >> 7)) & 0xFF for x in range(3 * width))
        with open(os.path.join(self.folder, "big.ppm"), "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height))
            for y in range(height):
                f.write(row[y % 97:] + row[:y % 97])
        self.assertEqual(run(self.folder, ["convert", "big.ppm", "big.ras"])[0], 0)

    def check(self, arguments, out):
        path = os.path.join(self.folder, out)
        status, text = run(self.folder, arguments)
        self.assertEqual(status, 0, text)
        with open(path, "rb") as f:
            whole = f.read()
        moments = [0, 0.002, 0.005, 0.01, 0.02, 0.04, 0.08, 0.15, 0.3, 0.6, "temporary"]
        plan = [(signal.SIGTERM, moments), (signal.SIGKILL, moments), (signal.SIGINT, ["temporary", 0.01]),
                (signal.SIGHUP, ["temporary", 0.01])]
        for kind, chosen in plan:
            for moment in chosen:
                with self.subTest(arguments=" ".join(arguments), signal=kind.name, moment=moment):
                    with open(path, "wb") as f:
                        f.write(PRECIOUS)
                    process = subprocess.Popen(command(arguments), cwd=self.folder, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
                    if moment == "temporary":
                        # As soon as the temporary file is there, whatever the speed.
                        while process.poll() is None and not temporaries(self.folder):
                            time.sleep(0.0005)
                    else:
                        time.sleep(moment)
                    process.send_signal(kind)
                    status = process.wait()
                    self.assertIn(status, (0, -kind), "neither finished nor killed")
                    with open(path, "rb") as f:
                        now = f.read()
                    self.assertTrue(now == PRECIOUS or now == whole,
                                    "OUT is %d bytes, neither the old file nor the new one" % len(now))
                    if status == 0:
                        self.assertEqual(now, whole)
                    left = temporaries(self.folder)
                    self.assertLessEqual(len(left), 1 if kind == signal.SIGKILL else 0, left)
                    for name in left:
                        shutil.rmtree(name)

    def test_the_temporary_file_of_a_killed_conversion_goes_with_the_next_one(self):
        process = subprocess.Popen(command(["convert", "big.ppm", "out.png"]), cwd=self.folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while process.poll() is None and not temporaries(self.folder):
            time.sleep(0.0005)
        process.send_signal(signal.SIGKILL)
        self.assertEqual(process.wait(), -signal.SIGKILL, "finished before it was killed")
        left = temporaries(self.folder)
        self.assertEqual(len(left), 1, left)
        status, text = run(self.folder, ["convert", "big.ras", "other.ppm"])
        self.assertEqual(status, 0, text)
        self.assertEqual(temporaries(self.folder), [])
        self.assertFalse(os.path.exists(os.path.join(self.folder, "out.png")))

    def test_png_from_ppm(self):
        self.check(["convert", "big.ppm", "out.png"], "out.png")

    def test_run_length_from_ppm(self):
        self.check(["convert", "big.ppm", "out.ras", "--rle"], "out.ras")

    def test_streamed_ppm_from_sun_raster(self):
        self.check(["convert", "big.ras", "out.ppm"], "out.ppm")


if __name__ == "__main__":
    cli_table.main(globals())
