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
import argparse
import glob
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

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


def cut(data, length):
    return data[:length]


# Each case: name; the files made first; the arguments; the exit status; texts
# the output must contain; the files that must be absent afterwards; and
# whether it runs under wine. Every file made first must be byte for byte as
# it was, except those in "changed" (which must then differ).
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
    dict(name="a refused conversion leaves OUT", files={"colour.ras": PICTURE, "keep.pgm": PRECIOUS},
         args=["convert", "colour.ras", "keep.pgm"], status=2, says=["keep.pgm: pixel (0, 0) is"], wine=True),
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
         status=2, says=["/dev/full: writing the file failed part-way (No space left on device)"], wine=True),
    dict(name="standard output on /dev/full", files={"colour.ras": PICTURE}, args=["convert", "colour.ras", "ppm:-"],
         stdout="/dev/full", status=2, says=["-: writing failed (No space left on device)"]),
    dict(name="/dev/null is written, not replaced", files={"colour.ras": PICTURE},
         args=["convert", "colour.ras", "png:/dev/null"], status=0, says=[], wine=True),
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
    dict(name="unpadded rows that fill the file exactly", files={"u.ras": raster(5, 3, 8, pixels=bytes(15))},
         args=["convert", "u.ras", "u.pgm"], status=0, says=[], wine=True),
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
    dict(name="plain rows exactly unpadded: read so, with a warning",
         files={"odd.ras": raster(5, 3, 8, pixels=bytes(range(15)))}, args=["convert", "odd.ras", "odd.pgm"],
         status=0, says=["warning: odd.ras: the file is exactly 3 rows of 5 bytes long, without the padding byte"],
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
         args=["convert", "z.ppm", "z.ras", "--depth", "1"], status=0, says=[], wine=True),
    dict(name="a PPM of width 0, run-length", files={"z.ppm": b"P6\n0 3\n255\n"},
         args=["convert", "z.ppm", "z.ras", "--rle"], status=0, says=[], wine=True),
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
]


def temporaries(folder):
    return glob.glob(os.path.join(folder, "**", ".*.rastool-*"), recursive=True)


def command(arguments):
    prefix = [ARGS.emulator] if ARGS.emulator else []
    return prefix + [ARGS.rastool] + arguments


def run(folder, arguments, stdout=None):
    """Exit status and what rastool printed. Output goes through files, not
    pipes: a wineserver that inherits a pipe would hold it open for seconds."""
    with tempfile.TemporaryFile() as said, tempfile.TemporaryFile() as errors:
        out = open(stdout, "wb") if stdout else said
        try:
            status = subprocess.run(command(arguments), cwd=folder, stdout=out, stderr=errors, timeout=120).returncode
        finally:
            if stdout:
                out.close()
        said.seek(0)
        errors.seek(0)
        return status, (said.read() + errors.read()).decode("utf-8", "replace")


def fresh_folder(name):
    folder = os.path.join(ARGS.work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


class Table(unittest.TestCase):
    def test_cases(self):
        for number, case in enumerate(CASES):
            if ARGS.emulator and not case.get("wine"):
                continue
            with self.subTest(case["name"]):
                folder = fresh_folder("case%02d" % number)
                for name, data in case.get("files", {}).items():
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(data)
                for name in case.get("folders", []):
                    os.makedirs(os.path.join(folder, name))
                for link, target in case.get("hard_links", {}).items():
                    os.link(os.path.join(folder, target), os.path.join(folder, link))
                for link, target in case.get("symlinks", {}).items():
                    os.symlink(target, os.path.join(folder, link))
                status, text = run(folder, case["args"], case.get("stdout"))
                self.assertEqual(status, case["status"], text)
                for said in case["says"]:
                    self.assertIn(said, text)
                for name, data in case.get("files", {}).items():
                    with open(os.path.join(folder, name), "rb") as f:
                        now = f.read()
                    if name in case.get("changed", set()):
                        self.assertNotEqual(now, data, name)
                    else:
                        self.assertEqual(now, data, name + " changed")
                for name in case.get("absent", []):
                    self.assertFalse(os.path.exists(os.path.join(folder, name)), name + " exists")
                self.assertEqual(temporaries(folder), [])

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
        folder = fresh_folder("read-only")
        os.chmod(folder, 0o777)
        with open(os.path.join(folder, "colour.ras"), "wb") as f:
            f.write(PICTURE)
        out = os.path.join(folder, "kept.ppm")
        with open(out, "wb") as f:
            f.write(PRECIOUS)
        os.chmod(out, 0o444)
        # As root every file may be written: run rastool as nobody then.
        become = None
        if os.geteuid() == 0:
            def become():
                os.setgid(65534)
                os.setuid(65534)
        with tempfile.TemporaryFile() as errors:
            status = subprocess.run(command(["convert", "colour.ras", "kept.ppm"]), cwd=folder,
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
                        os.remove(name)

    def test_png_from_ppm(self):
        self.check(["convert", "big.ppm", "out.png"], "out.png")

    def test_run_length_from_ppm(self):
        self.check(["convert", "big.ppm", "out.ras", "--rle"], "out.ras")

    def test_streamed_ppm_from_sun_raster(self):
        self.check(["convert", "big.ras", "out.ppm"], "out.ppm")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--rastool", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.rastool = os.path.abspath(ARGS.rastool)
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
