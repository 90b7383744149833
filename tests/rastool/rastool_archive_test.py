#!/usr/bin/env python3
"""rastool over archives: measures of difference, name lists, folder trees, reruns.

One table of cases, each run against the built rastool as a person runs it:
files in a fresh folder, the command (arguments, or a bash line with
$RASTOOL), then its exit status, texts it must say, and the bytes of every
file in the folder afterwards: the files made first as they were, the files
the case makes ("made") with the bytes a single `rastool convert` gives, and
nothing else (no temporary file, no stray output).

    rastool_archive_test.py --rastool PATH [--emulator wine] --work FOLDER

With --emulator (rastool.exe under wine) the cases marked for Win32 run; the
others need what only a POSIX system has (symbolic links, a newline in a name).
"""
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import cli_table
from cli_table import command, fresh_folder

ARGS = None
MAGIC = 0x59A66A95


def raster(width, height, seed=0):
    """A plain 8-bit grey Sun Raster file of even width."""
    pixels = bytes((seed + x * 7 + y * 13) & 0xFF for y in range(height) for x in range(width))
    return struct.pack(">8I", MAGIC, width, height, 8, width * height, 1, 0, 0) + pixels


def ppm(width, height, seed=0):
    pixels = bytes((seed + x * 5 + y * 3 + c * 80) & 0xFF for y in range(height) for x in range(width) for c in range(3))
    return b"P6\n%d %d\n255\n" % (width, height) + pixels


# The field names of info --json, in their order (docs/rastool.md).
COMMON = ["file", "file_hex", "format", "file_bytes", "width", "height"]
VERDICT = ["verdict", "damage", "warnings"]
FIELDS = {
    "sunraster": COMMON + ["depth", "compression", "ras_magic", "ras_width", "ras_height", "ras_depth", "ras_length",
                           "ras_type", "ras_maptype", "ras_maplength", "colour_map_entries", "data_offset",
                           "image_bytes"] + VERDICT,
    "png": COMMON + ["bit_depth", "colour_type", "interlaced", "palette_entries", "transparency", "chunks"] + VERDICT,
}
for kind in ["pbm", "pgm", "ppm", "pam"]:
    FIELDS[kind] = COMMON + ["magic", "maxval", "channels", "tuple_type"] + VERDICT


class Converted:
    """The bytes `rastool convert SOURCE FORMAT:OUT` writes for the case's file SOURCE."""

    def __init__(self, source, format_name):
        self.source, self.format = source, format_name


A = ppm(6, 4)
B = ppm(6, 4, seed=1)  # every sample one level up, the last of a row cut off at 255 -> 0 wraps
WIDE = ppm(8, 4)
RAS = raster(6, 4)
RAS2 = raster(6, 4, seed=9)

CASES = [
    # ---- compare: a measure, and a quiet answer --------------------------------------
    dict(name="compare -q, same pixels: nothing said, 0", files={"a.ppm": A, "a.ras": None},
         args=["compare", "-q", "a.ppm", "a.ras"], status=0, silent=True, wine=True),
    dict(name="compare -q, different pixels: nothing said, 1", files={"a.ppm": A, "b ä.ppm": B},
         args=["compare", "-q", "a.ppm", "b ä.ppm"], status=1, silent=True, wine=True),
    dict(name="compare -q, different sizes: nothing said, 1", files={"a.ppm": A, "w.ppm": WIDE},
         args=["compare", "--quiet", "a.ppm", "w.ppm"], status=1, silent=True, wine=True),
    dict(name="compare -q, a file missing: the error, 2", files={"a.ppm": A},
         args=["compare", "-q", "a.ppm", "gone.ppm"], status=2,
         says=["rastool: gone.ppm: cannot open the file (No such file or directory)"], wine=True),
    dict(name="--metric ae: the count alone on standard output", files={"a.ppm": A, "b ä.ppm": B},
         args=["compare", "--metric", "ae", "a.ppm", "b ä.ppm"], status=1, stdout=b"24\n", wine=True),
    dict(name="--metric psnr of the same pixels: inf, 0", files={"a.ppm": A, "a.ras": None},
         args=["compare", "--metric=PSNR", "a.ppm", "a.ras"], status=0, stdout=b"inf\n", wine=True),
    dict(name="--metric mae of the same pixels: 0 (0)", files={"a.ppm": A, "a.ras": None},
         args=["compare", "--metric", "mae", "a.ras", "a.ppm"], status=0, stdout=b"0 (0)\n", wine=True),
    dict(name="--metric between two sizes: said on standard error, 1", files={"a.ppm": A, "w.ppm": WIDE},
         args=["compare", "--metric", "psnr", "a.ppm", "w.ppm"], status=1, stdout=b"",
         says=["rastool: a.ppm is 6 x 4, w.ppm is 8 x 4"], wine=True),
    dict(name="--metric of another name is refused", files={"a.ppm": A},
         args=["compare", "--metric", "rmse", "a.ppm", "a.ppm"], status=2,
         says=["rastool: --metric takes ae, mae or psnr, not 'rmse'"], wine=True),
    dict(name="--metric is compare's alone", files={"a.ppm": A},
         args=["info", "--metric", "ae", "a.ppm"], status=2, says=["unknown option '--metric' for info"], wine=True),
    # ---- names from a list ---------------------------------------------------------
    dict(name="convert --to from a NUL list on standard input: spaces, Unicode, FORMAT:-like names",
         files={"x y.ras": RAS, "ünï/☃ 1.ras": RAS2, "ppm:odd.ras": RAS},
         args=["convert", "--to", "png", "--files0-from", "-"], stdin=b"x y.ras\0\xc3\xbcn\xc3\xaf/\xe2\x98\x83 1.ras\0ppm:odd.ras\0",
         status=0, says=["rastool: 3 converted, 0 failed"],
         made={"x y.png": Converted("x y.ras", "png"), "ünï/☃ 1.png": Converted("ünï/☃ 1.ras", "png"),
               "ppm:odd.png": Converted("ppm:odd.ras", "png")}, wine=True),
    dict(name="a NUL list carries a newline in a name", files={"new\nline.ras": RAS, "b.ras": RAS2},
         args=["convert", "--to", "ppm", "--files0-from", "-", "--jobs", "2"], stdin=b"new\nline.ras\0b.ras",
         status=0, says=["rastool: 2 converted, 0 failed"],
         made={"new\nline.ppm": Converted("new\nline.ras", "ppm"), "b.ppm": Converted("b.ras", "ppm")}),
    dict(name="info from a list of lines in a file, blank lines skipped, with names on the command line",
         files={"list.txt": b"x y.ras\n\n\xc3\xa4.ppm\n", "x y.ras": RAS, "ä.ppm": A, "b.ras": RAS2},
         args=["info", "b.ras", "--files-from", "list.txt"], status=0,
         says=["b.ras: Sun Raster 6 x 4", "x y.ras: Sun Raster 6 x 4", "ä.ppm: PPM (P6, binary) 6 x 4"], wine=True),
    dict(name="info --check from a list: one cut file makes it 1", files={"ok.ras": RAS, "cut.ras": RAS[:40]},
         args=["info", "--check", "--files0-from", "-"], stdin=b"ok.ras\0cut.ras\0", status=1,
         says=["ok.ras: Sun Raster", "; whole", "cut.ras: Sun Raster", "; truncated"], wine=True),
    dict(name="an empty list converts nothing and succeeds", files={"a.ras": RAS},
         args=["convert", "--to", "png", "--files0-from", "-"], stdin=b"", status=0,
         says=["rastool: 0 converted, 0 failed"], wine=True),
    dict(name="docs/rastool.md: find -print0 into convert --to", files={"archive/a b.ras": RAS, "archive/d/c.ras": RAS2,
                                                                        "archive/d/n.ppm": A},
         shell="""find archive -name '*.ras' -print0 | $RASTOOL convert --to png --files0-from -""", status=0,
         says=["rastool: 2 converted, 0 failed"],
         made={"archive/a b.png": Converted("archive/a b.ras", "png"),
               "archive/d/c.png": Converted("archive/d/c.ras", "png")}, wine=True),
    dict(name="docs/rastool.md: info --check from a list of lines",
         files={"names.txt": b"a.ras\nb.ras\n", "a.ras": RAS, "b.ras": RAS2},
         shell="$RASTOOL info --check --files-from names.txt", status=0, says=["a.ras: Sun Raster", "b.ras: Sun Raster"],
         wine=True),
    dict(name="a listed file that is not there fails alone", files={"a.ras": RAS},
         args=["convert", "--to", "png", "--files-from", "-"], stdin=b"gone.ras\na.ras\n", status=2,
         says=["rastool: gone.ras: cannot open the file", "rastool: 1 converted, 1 failed"],
         made={"a.png": Converted("a.ras", "png")}, wine=True),
    dict(name="a list that cannot be opened", files={"a.ras": RAS}, args=["info", "--files0-from", "nowhere"],
         status=2, says=["rastool: --files0-from nowhere: cannot open the list (No such file or directory)"],
         wine=True),
    dict(name="a NUL byte in a list of lines is refused", files={"a.ras": RAS},
         args=["convert", "--to", "png", "--files-from", "-"], stdin=b"a.ras\nb\0c\n", status=2,
         says=["rastool: --files-from standard input: line 2 holds a NUL byte", "--files0-from"], wine=True),
    dict(name="standard input is the list or a picture, not both", files={"a.ras": RAS},
         args=["info", "--files0-from", "-", "-"], stdin=RAS, status=2,
         says=["standard input is read once: it holds the list of names or one picture, not both"], wine=True),
    dict(name="a list goes with --to", files={"a.ras": RAS},
         args=["convert", "a.ras", "a.png", "--files-from", "-"], status=2,
         says=["--files-from and --files0-from go with --to FORMAT"], wine=True),
    dict(name="compare takes no list", files={"a.ras": RAS},
         args=["compare", "--files-from", "-", "a.ras", "a.ras"], status=2,
         says=["unknown option '--files-from' for compare"], wine=True),
    # ---- info --json: an inventory a program reads ---------------------------------
    dict(name="info --json: one object a line, every kind of file, a cut one and one that is no picture",
         files={"whole ü.ras": RAS, "cut.ras": RAS[:50], "a.ppm": A, "README": b"notes\n", "a.png": None},
         args=["info", "--json", "whole ü.ras", "cut.ras", "a.ppm", "README", "png:a.png"], status=2,
         json_lines=[
             dict(file="whole ü.ras", format="sunraster", file_bytes=len(RAS), width=6, height=4, depth=8,
                  compression="None", ras_magic=MAGIC, ras_width=6, ras_height=4, ras_depth=8, ras_length=24,
                  ras_type=1, ras_maptype=0, ras_maplength=0, colour_map_entries=0, data_offset=32, image_bytes=32,
                  verdict="whole", damage=None),
             dict(file="cut.ras", format="sunraster", file_bytes=50, verdict="truncated",
                  damage="the file is 50 bytes long, but its 4 rows of 6 bytes from byte 32 need 56: 6 bytes are "
                         "missing, row 3 (1 of 4) is missing"),
             dict(file="a.ppm", format="ppm", width=6, height=4, magic="P6", maxval=255, channels=3,
                  tuple_type=None, verdict="not checked", damage=None),
             dict(file="README", error="not an image rastool reads: its first bytes are not those of Sun Raster, "
                                        "PNG or netpbm (name the format as FORMAT:PATH to read it as one)"),
             dict(file="a.png", format="png", width=6, height=4, bit_depth=8, colour_type=3, interlaced=False,
                  verdict="whole", damage=None),
         ], says=["rastool: README: not an image rastool reads"], wine=True),
    dict(name="info --json: names with quotes, control bytes, a newline and bytes that are not UTF-8",
         files={'say "cheese".ras': RAS, "bell\x07\x01.ras": RAS, "new\nline.ras": RAS, "bad\udcff\udcfe.ras": RAS},
         args=["info", "--json", "--files0-from", "-"],
         stdin=b'say "cheese".ras\0bell\x07\x01.ras\0new\nline.ras\0bad\xff\xfe.ras\0', status=0,
         json_lines=[dict(file='say "cheese".ras', verdict="whole"), dict(file="bell\x07\x01.ras", verdict="whole"),
                     dict(file="new\nline.ras", verdict="whole"),
                     dict(file="bad\ufffd\ufffd.ras", file_hex=b"bad\xff\xfe.ras".hex(), verdict="whole")]),
    dict(name="info --json: a file whose bytes are all there but that convert refuses",
         files={"wide.ras": struct.pack(">I", MAGIC) + struct.pack(">I", 0x10006) + RAS[8:]},
         args=["info", "--json", "--check", "wide.ras"], status=1,
         json_lines=[dict(file="wide.ras", width=6, ras_width=0x10006, verdict="refused",
                          damage="the header's ras_width is 65542 (0x00010006), more than the 16 bits Sun Raster "
                                 "keeps (at most 65535); the module would read 6")], wine=True),
    dict(name="info --check --json: a cut file makes the status 1, every line still printed",
         files={"ok.ras": RAS, "cut.ras": RAS[:50]}, args=["info", "--check", "--json", "ok.ras", "cut.ras"],
         status=1, json_lines=[dict(file="ok.ras", verdict="whole"), dict(file="cut.ras", verdict="truncated")],
         wine=True),
    dict(name="docs/rastool.md: the inventory of a tree, and the files that are not whole",
         files={"archive/a.ras": RAS, "archive/d/cut.ras": RAS[:50], "names.txt": b"archive/a.ras\narchive/d/cut.ras\n"},
         shell="find archive -type f -print0 | $RASTOOL info --json --files0-from - > inventory.jsonl && "
               "sort inventory.jsonl && rm inventory.jsonl && "
               "$RASTOOL info --check --json --files-from names.txt | grep -v '\"verdict\":\"whole\"'",
         status=0, json_lines=[dict(file="archive/a.ras", verdict="whole"),
                               dict(file="archive/d/cut.ras", verdict="truncated"),
                               dict(file="archive/d/cut.ras", verdict="truncated")], wine=True),
    # Linux only: Win32's text lines end "whole\r", which grep's '; whole$' does not meet.
    dict(name="docs/rastool.md: an archive swept in one command, the files not whole listed",
         files={"archive/a.ras": RAS, "archive/cut.ras": RAS[:50]},
         shell="$RASTOOL info --check archive/*.ras > report.txt || grep -v '; whole$' report.txt\n"
               "status=$?; rm report.txt; exit $status",
         status=0, says=["rastool: archive/cut.ras: the file is 50 bytes long"],
         stdout=b"archive/cut.ras: Sun Raster 6 x 4, 8 bits, None, image 32 bytes (fltInfo sizeInBytes 32), file 50 "
                b"bytes; type 1 (standard), no colour map, data at 32, rows of 6 bytes + 0 padding; truncated: the file "
                b"is 50 bytes long, but its 4 rows of 6 bytes from byte 32 need 56: 6 bytes are missing, row 3 (1 of 4) "
                b"is missing\n"),
    dict(name="docs/rastool.md: compare's measures and its quiet form, as printed",
         files={"a.ras": None, "b.png": None},
         shell="$RASTOOL compare --metric psnr a.ras b.png\n$RASTOOL compare --metric mae a.ras b.png\n"
               "$RASTOOL compare --metric ae a.ras b.png\n$RASTOOL compare -q a.ras b.png && echo same",
         status=0, stdout=b"inf\n0 (0)\n0\nsame\n", wine=True),
    # ---- folder trees ---------------------------------------------------------------
    dict(name="a folder to --out-dir keeps the tree's shape: two a.ras do not collide, no-format files skipped",
         files={"arch/a.ras": RAS, "arch/x/a.ras": RAS2, "arch/x/y z/ü b.ras": RAS, "arch/README": b"notes\n",
                "arch/x/.hidden": b"\0\1\2"},
         args=["convert", "--to", "png", "--out-dir", "out", "arch"], status=0,
         says=["rastool: 3 converted, 0 failed, 2 skipped"],
         made={"out/a.png": Converted("arch/a.ras", "png"), "out/x/a.png": Converted("arch/x/a.ras", "png"),
               "out/x/y z/ü b.png": Converted("arch/x/y z/ü b.ras", "png")}, wine=True),
    dict(name="a file found by its bytes, whatever its name; a name with a newline",
         files={"arch/scan.0001": RAS, "arch/new\nline.ras": RAS2},
         args=["convert", "--to", "ppm", "--out-dir", "out", "arch/"], status=0,
         says=["rastool: 2 converted, 0 failed"],
         made={"out/scan.ppm": Converted("arch/scan.0001", "ppm"),
               "out/new\nline.ppm": Converted("arch/new\nline.ras", "ppm")}),
    dict(name="beside the inputs, and a rerun skips the outputs of the first run",
         files={"arch/a.ras": RAS, "arch/d/b.ras": RAS2},
         shell="$RASTOOL convert --to png arch && $RASTOOL convert --to png arch", status=0,
         says=["rastool: 2 converted, 0 failed\n", "rastool: 2 converted, 0 failed, 2 skipped"],
         made={"arch/a.png": Converted("arch/a.ras", "png"), "arch/d/b.png": Converted("arch/d/b.ras", "png")},
         wine=True),
    dict(name="a damaged x.ras found is a failure with its message; a no-format file named one by one is too",
         files={"arch/cut.ras": RAS[:20], "arch/README": b"notes\n", "arch/ok.ras": RAS},
         args=["convert", "--to", "ppm", "--out-dir", "out", "arch", "arch/README"], status=2,
         says=["rastool: arch/cut.ras: ", "rastool: arch/README: not an image rastool reads",
               "rastool: 1 converted, 2 failed, 1 skipped"],
         made={"out/ok.ppm": Converted("arch/ok.ras", "ppm")}, wine=True),
    dict(name="--out-dir inside the tree is not walked, on a rerun either",
         files={"arch/a.ras": RAS},
         shell="$RASTOOL convert --to ras --out-dir arch/copy arch && $RASTOOL convert --to ras --out-dir arch/copy arch",
         status=0, says=["rastool: 1 converted, 0 failed\nrastool: 1 converted, 0 failed\n"],
         made={"arch/copy/a.ras": Converted("arch/a.ras", "ras")}, wine=True),
    dict(name="rastool's temporary files in a tree are no inputs",
         files={"arch/a.ras": RAS, "arch/.b.ras.rastool-99999999-1/new": RAS2, "arch/.c.ras.rastool-99999999-2": RAS},
         args=["convert", "--to", "png", "--out-dir", "out", "arch"], status=0,
         says=["rastool: 1 converted, 0 failed\n"], made={"out/a.png": Converted("arch/a.ras", "png")}, wine=True),
    dict(name="a link to a folder is not followed, and is counted",
         files={"arch/a.ras": RAS, "elsewhere/b.ras": RAS2}, symlinks={"arch/link": "../elsewhere"},
         args=["convert", "--to", "png", "--out-dir", "out", "arch"], status=0,
         says=["rastool: 1 converted, 0 failed, 1 skipped"], made={"out/a.png": Converted("arch/a.ras", "png")}),
    dict(name="--follow-links follows links to folders and refuses a loop",
         files={"arch/a.ras": RAS, "elsewhere/b.ras": RAS2}, symlinks={"arch/link": "../elsewhere",
                                                                       "elsewhere/up": "../arch"},
         args=["convert", "--to", "png", "--out-dir", "out", "--follow-links", "arch"], status=2,
         says=["rastool: arch/link/up: a loop: the folder is arch, above it; not walked again",
               "rastool: 2 converted, 1 failed"],
         made={"out/a.png": Converted("arch/a.ras", "png"), "out/link/b.png": Converted("elsewhere/b.ras", "png")}),
    dict(name="docs/rastool.md: a tree to --out-dir, and beside its inputs",
         files={"archive/a/b/x.ras": RAS, "archive/y.ras": RAS2},
         shell="$RASTOOL convert --to png --out-dir pngs archive/ && $RASTOOL convert --to png archive/", status=0,
         made={"pngs/a/b/x.png": Converted("archive/a/b/x.ras", "png"), "pngs/y.png": Converted("archive/y.ras", "png"),
               "archive/a/b/x.png": Converted("archive/a/b/x.ras", "png"),
               "archive/y.png": Converted("archive/y.ras", "png")}, wine=True),
    dict(name="on a terminal the progress line counts the files done, failed and skipped",
         files={"arch/a.ras": RAS, "arch/b.ras": RAS2, "arch/cut.ras": RAS[:20], "arch/README": b"notes\n"},
         shell="script -qec '$RASTOOL convert --to ppm --jobs 1 --out-dir out arch' /dev/null", status=2,
         says=["rastool: 1 of 3 files done, 1 skipped\r", "rastool: 2 of 3 files done, 1 skipped\r",
               "rastool: 3 of 3 files done, 1 failed, 1 skipped\r", "rastool: 2 converted, 1 failed, 1 skipped"],
         made={"out/a.ppm": Converted("arch/a.ras", "ppm"), "out/b.ppm": Converted("arch/b.ras", "ppm")}),
    dict(name="info of a folder walks it as convert --to does: each picture found, the rest skipped and counted",
         files={"arch/a.ras": RAS, "arch/d e/ü.ppm": A, "arch/README": b"notes\n", "arch/d e/scan.0001": RAS2},
         args=["info", "arch"], status=0,
         says=["arch/a.ras: Sun Raster 6 x 4", "arch/d e/scan.0001: Sun Raster 6 x 4", "arch/d e/ü.ppm: PPM (P6",
               "rastool: 1 skipped in the folders named (no format rastool reads, devices, links to folders)"],
         wine=True),
    dict(name="info --json of a folder: one object a line a file found, in the walk's order",
         files={"arch/b.ras": RAS, "arch/a/cut.ras": RAS[:50], "arch/a/notes.txt": b"notes\n"},
         args=["info", "--json", "--quiet", "arch/"], status=0,
         json_lines=[dict(file="arch/a/cut.ras", verdict="truncated"), dict(file="arch/b.ras", verdict="whole")],
         wine=True),
    dict(name="info --check of a folder: a cut file found makes it 1, a damaged x.ras found is described",
         files={"arch/ok.ras": RAS, "arch/sub/cut.ras": RAS[:50]}, args=["info", "--check", "arch"], status=1,
         says=["arch/ok.ras: Sun Raster", "; whole", "arch/sub/cut.ras: Sun Raster", "; truncated"], wine=True),
    dict(name="info of a folder: a link to a folder is skipped; --follow-links follows it and refuses a loop",
         files={"arch/a.ras": RAS, "elsewhere/b.ras": RAS2}, symlinks={"arch/link": "../elsewhere",
                                                                       "elsewhere/up": "../arch"},
         shell="$RASTOOL info arch; echo status $?; $RASTOOL info --json --follow-links arch", status=2,
         says=["arch/a.ras: Sun Raster", "rastool: 1 skipped in the folders named", "status 0\n",
               "rastool: arch/link/up: a loop: the folder is arch, above it; not walked again",
               '{"file":"arch/link/up","error":"a loop: the folder is arch, above it; not walked again"}',
               '{"file":"arch/link/b.ras"']),
    # ---- reruns -------------------------------------------------------------------
    dict(name="--skip-existing keeps an OUT that is there, converts the rest, exit 0",
         files={"a.ras": RAS, "b ü.ras": RAS2, "out/a.png": b"already there\n"},
         args=["convert", "--to", "png", "--out-dir", "out", "--skip-existing", "a.ras", "b ü.ras"], status=0,
         says=["rastool: 1 converted, 1 already there, 0 failed"],
         made={"out/b ü.png": Converted("b ü.ras", "png")}, wine=True),
    dict(name="--skip-existing with one file: OUT there, nothing said, nothing written, 0",
         files={"a.ras": RAS, "a.png": b"mine\n"}, args=["convert", "--skip-existing", "a.ras", "a.png"],
         status=0, silent=True, wine=True),
    dict(name="--skip-existing with one file: OUT missing is written",
         files={"a.ras": RAS}, args=["convert", "--skip-existing", "a.ras", "a.png"],
         status=0, silent=True, made={"a.png": Converted("a.ras", "png")}, wine=True),
    dict(name="--skip-existing always writes standard output",
         files={"a.ras": RAS}, args=["convert", "--skip-existing", "a.ras", "ppm:-"],
         status=0, stdout=Converted("a.ras", "ppm"), wine=True),
    dict(name="--skip-existing and --no-clobber: one of them",
         files={"a.ras": RAS}, args=["convert", "--to", "png", "--skip-existing", "-n", "a.ras"], status=2,
         says=["--skip-existing keeps an existing OUT as done; --no-clobber makes it an error"], wine=True),
]


def run(folder, arguments=None, shell=None, stdin=None):
    """Exit status, standard output and standard error (through files: a
    wineserver that inherits a pipe would hold it open for seconds)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, tempfile.TemporaryFile() as source:
        source.write(stdin or b"")
        source.seek(0)
        if shell is not None:
            environment = dict(os.environ, RASTOOL=" ".join(command([])))
            line = ["bash", "-c", shell]
        else:
            environment, line = None, command(arguments)
        status = subprocess.run(line, cwd=folder, stdin=source, stdout=out, stderr=err, env=environment,
                                timeout=300).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read().decode("utf-8", "replace")


def every_file(folder):
    """Every file under folder by its path from there: bytes, or ("link", target)."""
    found = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            key = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[key] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    found[key] = f.read()
    return found


def single_conversion(data, format_name):
    folder = fresh_folder("single")
    with open(os.path.join(folder, "in"), "wb") as f:
        f.write(data)
    status, _, said = run(folder, ["convert", "in", format_name + ":out"])
    assert status == 0, said
    with open(os.path.join(folder, "out"), "rb") as f:
        return f.read()


def lay_out(folder, case):
    """Makes the case's files, folders and links; a file of None is the
    picture A in the format of its extension, written by rastool."""
    files = dict(case.get("files", {}))
    for name, data in files.items():
        if data is None:
            files[name] = single_conversion(A, name.rsplit(".", 1)[1])
    for name in case.get("folders", []):
        os.makedirs(os.path.join(folder, name), exist_ok=True)
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for link, target in case.get("symlinks", {}).items():
        os.symlink(target, os.path.join(folder, link))
    return files


class Table(unittest.TestCase):
    def test_cases(self):
        for number, case in cli_table.cases_here(CASES):
            with self.subTest(case["name"]):
                folder = fresh_folder("case%02d" % number)
                files = lay_out(folder, case)
                before = every_file(folder)
                status, out, err = run(folder, case.get("args"), case.get("shell"), case.get("stdin"))
                said = out.decode("utf-8", "replace") + err
                if ARGS.emulator:
                    said = said.replace("\r\n", "\n")
                self.assertEqual(status, case["status"], said)
                for text in case.get("says", []):
                    self.assertIn(text, said)
                if case.get("silent"):
                    self.assertEqual(said, "")
                if isinstance(case.get("stdout"), Converted):
                    self.assertEqual(out, single_conversion(files[case["stdout"].source], case["stdout"].format))
                elif "stdout" in case:
                    # Text on Win32 ends its lines with CR LF.
                    self.assertEqual(out.replace(b"\r\n", b"\n") if ARGS.emulator else out, case["stdout"], said)
                if "json_lines" in case:
                    lines = out.decode("utf-8").splitlines()
                    self.assertEqual(len(lines), len(case["json_lines"]), said)
                    for line, fields in zip(lines, case["json_lines"]):
                        read = json.loads(line)
                        for key, value in fields.items():
                            self.assertEqual(read.get(key, "(absent)"), value, key + " in " + line)
                        # One set of names for a kind of file, whatever it holds.
                        if "error" not in read:
                            self.assertEqual([k for k in read if k not in FIELDS[read["format"]]], [], line)
                wanted = dict(before)
                for name in case.get("absent", []):
                    wanted.pop(name, None)
                for name, data in case.get("made", {}).items():
                    if isinstance(data, Converted):
                        data = single_conversion(files[data.source], data.format)
                    wanted[name] = data
                after = every_file(folder)
                cli_table.assert_files(self, after, wanted, said)
                shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    cli_table.main(globals())
