#!/usr/bin/env python3
"""A batch within its memory: convert --to starts no more files at once than
the address space left (or --memory) holds, and fails no file for memory that
it would convert alone.

One table of cases, each run against the built rastool as a person runs it:
files in a fresh folder, the command, under an address-space limit as
`ulimit -v` sets it (limit, in MiB) or none; then its exit status, texts it
must say, and the bytes of every file in the folder afterwards: the files made
first as they were, the files the case makes ("made") with the bytes a single
`rastool convert` gives without a limit, and nothing else (no temporary file).
A case with "may_make" may leave out any of those (some of its files fail).

    rastool_memory_budget_test.py --rastool PATH [--emulator wine] [--sanitized] --work FOLDER

Under wine (whose address space is its own) and AddressSanitizer (which
reserves its own) the cases without a limit run.
"""
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import cli_table
from cli_table import command, fresh_folder

ARGS = None
SANITIZED = False
MAGIC = 0x59A66A95


def raster24(size, seed=0):
    """A plain 24-bit Sun Raster picture of size x size: 48 MiB at 4096."""
    row = bytes(((x * 7 + seed) ^ (x >> 3)) & 0xFF for x in range(size * 3))
    rows = b"".join(row[y % 97:] + row[:y % 97] for y in range(size))
    return struct.pack(">8I", MAGIC, size, size, 24, len(rows), 1, 0, 0) + rows


def ppm(width, height, seed=0):
    pixels = bytes((seed + x * 5 + y * 3 + c * 80) & 0xFF for y in range(height) for x in range(width) for c in range(3))
    return b"P6\n%d %d\n255\n" % (width, height) + pixels


BIG = raster24(4096)     # P 48 MiB; to PNG a few MiB (past 256 colours in its first row, its rows stream)
MIDDLE = raster24(2048)  # P 12 MiB: to run-length Sun Raster about 50 MiB
SMALL = ppm(40, 30)
EIGHT_BIG = {"in/p%d.ras" % i: BIG for i in range(1, 9)}
FIFTEEN_BIG = {"in/q%d.ras" % i: BIG for i in range(15)}
EIGHT_MIDDLE = {"m%d.ras" % i: MIDDLE for i in range(1, 9)}


class Converted:
    """The bytes `rastool convert [OPTIONS] SOURCE FORMAT:OUT` writes, without a limit."""

    def __init__(self, source, format_name, options=()):
        self.source, self.format, self.options = source, format_name, list(options)


def outputs(names, folder, format_name, options=()):
    made = {}
    for name in names:
        stem = os.path.splitext(os.path.basename(name))[0]
        made[(folder + "/" if folder else "") + stem + "." + format_name] = Converted(name, format_name, options)
    return made


# A file that fails for memory names it in one of two ways, as the allocation
# that failed first was rastool's or the module's: with files converted at
# once, which one it is depends on their timing.
OUT_OF_MEMORY = [": out of memory (needs ", ": the module could not get the memory it needs for this image"]

CASES = [
    # ---- the address space left ------------------------------------------------------
    dict(name="docs/rastool.md: eight 48 MiB pictures in 400 MiB at --jobs 8: all converted, as --jobs 1 does",
         files={"scans/p%d.ras" % i: BIG for i in range(1, 9)}, ulimit=True,
         shell="ulimit -v 409600 && $RASTOOL convert --to png --jobs 8 --out-dir pngs scans/", status=0,
         says=["rastool: 8 converted, 0 failed"], made=outputs(["scans/p%d.ras" % i for i in range(1, 9)], "pngs", "png")),
    dict(name="docs/rastool.md: --memory 1G over a tree", files={"archive/a.ras": MIDDLE, "archive/d/b.ppm": SMALL},
         shell="$RASTOOL convert --to ras --rle --memory 1G --out-dir rle archive/", status=0,
         says=["rastool: 2 converted, 0 failed"],
         made={"rle/a.ras": Converted("archive/a.ras", "ras", ["--rle"]),
               "rle/d/b.ras": Converted("archive/d/b.ppm", "ras", ["--rle"])}, wine=True),
    dict(name="the same at --jobs 1", files=EIGHT_BIG, limit=400,
         args=["convert", "--to", "png", "--jobs", "1", "--out-dir", "out", "in"],
         status=0, says=["rastool: 8 converted, 0 failed"], made=outputs(EIGHT_BIG, "out", "png")),
    dict(name="--memory above the address space: the files that do not fit together fail as before",
         files=EIGHT_BIG, limit=400,
         args=["convert", "--to", "png", "--colors", "256", "--jobs", "8", "--memory", "4G", "--out-dir", "out", "in"],
         status=2, says=[" failed"], says_one_of=OUT_OF_MEMORY,
         made=outputs(EIGHT_BIG, "out", "png", ["--colors", "256"]), may_make=True),
    dict(name="run-length Sun Raster out, four times the picture a file: one at a time in 155 MiB",
         files=EIGHT_MIDDLE, limit=155,
         args=["convert", "--to", "ras", "--rle", "--jobs", "8", "--out-dir", "out"] + sorted(EIGHT_MIDDLE),
         status=0, says=["rastool: 8 converted, 0 failed"], made=outputs(EIGHT_MIDDLE, "out", "ras", ["--rle"])),
    # Win32's 2 GiB of user space (under wine): fifteen run-length outputs of
    # 4096 x 4096 x 24 take about 3 GiB at once.
    dict(name="Win32: fifteen 4096 x 4096 pictures to run-length Sun Raster at --jobs 15: all converted",
         files=FIFTEEN_BIG, wine_only=True, args=["convert", "--to", "ras", "--rle", "--jobs", "15", "--out-dir", "out", "in"],
         status=0, says=["rastool: 15 converted, 0 failed"], made=outputs(FIFTEEN_BIG, "out", "ras", ["--rle"])),
    # ---- --memory --------------------------------------------------------------------
    dict(name="--memory too small for two files: one at a time, all converted", files=EIGHT_MIDDLE, limit=155,
         args=["convert", "--to", "ras", "--rle", "--jobs", "8", "--memory", "80M", "--out-dir", "out"] +
         sorted(EIGHT_MIDDLE), status=0, says=["rastool: 8 converted, 0 failed"],
         made=outputs(EIGHT_MIDDLE, "out", "ras", ["--rle"])),
    dict(name="two at once do not fit in that space: --memory 4G fails files", files=EIGHT_MIDDLE, limit=155,
         args=["convert", "--to", "ras", "--rle", "--jobs", "8", "--memory", "4G", "--out-dir", "out"] +
         sorted(EIGHT_MIDDLE), status=2, says=[" failed"], says_one_of=OUT_OF_MEMORY,
         made=outputs(EIGHT_MIDDLE, "out", "ras", ["--rle"]), may_make=True),
    dict(name="a file that needs more than the budget runs alone, not refused; the small ones around it too",
         files={"a.ppm": SMALL, "big.ras": BIG, "b.ppm": ppm(30, 20, 3)}, limit=400,
         args=["convert", "--to", "png", "--jobs", "4", "--memory", "20M", "--out-dir", "out", "a.ppm", "big.ras",
               "b.ppm"], status=0, says=["rastool: 3 converted, 0 failed\n"],
         made=outputs(["a.ppm", "big.ras", "b.ppm"], "out", "png")),
    dict(name="--memory 1M: every file alone, all converted", files=dict(EIGHT_MIDDLE, **{"s.ppm": SMALL}),
         args=["convert", "--to", "png", "--jobs", "4", "--memory", "1M", "--out-dir", "out", "s.ppm"] +
         sorted(EIGHT_MIDDLE), status=0, says=["rastool: 9 converted, 0 failed"],
         made=outputs(["s.ppm"] + sorted(EIGHT_MIDDLE), "out", "png"), wine=True),
    dict(name="--memory 2G with sizes in K and G: converted", files={"a.ppm": SMALL, "m1.ras": MIDDLE},
         shell="$RASTOOL convert --to ras --jobs 2 --memory 2G --out-dir g a.ppm m1.ras && "
               "$RASTOOL convert --to ras --jobs 2 --memory 4096k --out-dir k a.ppm m1.ras", status=0,
         says=["rastool: 2 converted, 0 failed\nrastool: 2 converted, 0 failed\n"],
         made=dict(outputs(["a.ppm", "m1.ras"], "g", "ras"), **outputs(["a.ppm", "m1.ras"], "k", "ras")), wine=True),
    # ---- the messages ----------------------------------------------------------------
    dict(name="a file that does not fit even alone fails with the out-of-memory message; the others convert",
         files={"a.ppm": SMALL, "big.ras": BIG, "b.ppm": ppm(30, 20, 3)}, limit=200,
         args=["convert", "--to", "ras", "--rle", "--jobs", "4", "--out-dir", "out", "a.ppm", "big.ras", "b.ppm"],
         status=2, says=["rastool: out/big.ras: the module could not get the memory it needs for this image\n",
               "rastool: 2 converted, 1 failed"],
         made=outputs(["a.ppm", "b.ppm"], "out", "ras", ["--rle"])),
    dict(name="files whose header cannot be read count with the default need and fail with their own message",
         files={"cut.ras": MIDDLE[:20], "README": b"notes\n", "a.ppm": SMALL}, limit=155,
         args=["convert", "--to", "png", "--jobs", "4", "--out-dir", "out", "cut.ras", "README", "a.ppm"], status=2,
         says=["rastool: cut.ras: the file is too short to hold a Sun Raster header",
               "rastool: README: not an image rastool reads", "rastool: 1 converted, 2 failed"],
         made=outputs(["a.ppm"], "out", "png")),
    dict(name="a pipe among the files counts with the default need, its bytes left to its conversion",
         files={"a.ppm": SMALL, "m1.ras": MIDDLE},
         shell="$RASTOOL convert --to png --jobs 2 --out-dir o <(cat m1.ras) a.ppm", status=0,
         says=["rastool: 2 converted, 0 failed"], made=dict(outputs(["a.ppm"], "o", "png"),
                                                            **{"o/63.png": Converted("m1.ras", "png")})),
    dict(name="--memory takes a size", files={"a.ppm": SMALL},
         args=["convert", "--to", "png", "--memory", "10X", "a.ppm"], status=2,
         says=["rastool: --memory takes bytes, or a number with K, M or G after it (KiB, MiB, GiB), 1M at least, "
               "not '10X'"], wine=True),
    dict(name="--memory of less than 1 MiB is refused", files={"a.ppm": SMALL},
         args=["convert", "--to", "png", "--memory", "512K", "a.ppm"], status=2,
         says=["--memory takes bytes", "not '512K'"], wine=True),
    dict(name="--memory goes with --to", files={"a.ppm": SMALL},
         args=["convert", "--memory", "1G", "a.ppm", "a.png"], status=2,
         says=["rastool: --memory goes with --to FORMAT (convert --to FORMAT --memory SIZE IN...)"], wine=True),
]


def run(folder, arguments=None, shell=None, limit=None):
    """Exit status and what was said (through files: a wineserver that
    inherits a pipe would hold it open for seconds); limit in MiB."""
    def set_limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit << 20, limit << 20))
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        environment = dict(os.environ, WINEDEBUG="-all")
        if shell is not None:
            environment["RASTOOL"] = " ".join(command([]))
            line = ["bash", "-c", shell]
        else:
            line = command(arguments)
        status = subprocess.run(line, cwd=folder, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                env=environment, timeout=600, preexec_fn=set_limit if limit else None).returncode
        out.seek(0)
        err.seek(0)
        said = (out.read() + err.read()).decode("utf-8", "replace")
        return status, said.replace("\r\n", "\n") if ARGS.emulator else said


def every_file(folder):
    found = {}
    for top, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


SINGLE = {}


def single_conversion(data, format_name, options):
    """The bytes of one `rastool convert` without a limit (kept: the large
    pictures recur)."""
    key = (data, format_name, tuple(options))
    if key not in SINGLE:
        folder = fresh_folder("single")
        with open(os.path.join(folder, "in"), "wb") as f:
            f.write(data)
        status, said = run(folder, ["convert"] + options + ["in", format_name + ":out"])
        assert status == 0, said
        with open(os.path.join(folder, "out"), "rb") as f:
            SINGLE[key] = f.read()
    return SINGLE[key]


class Table(unittest.TestCase):
    def test_cases(self):
        for number, case in enumerate(CASES):
            if (case.get("limit") or case.get("ulimit")) and (ARGS.emulator or SANITIZED or sys.platform != "linux"):
                continue
            if (ARGS.emulator and not (case.get("wine") or case.get("wine_only"))) or \
                    (case.get("wine_only") and not ARGS.emulator):
                continue
            with self.subTest(case["name"]):
                folder = fresh_folder("case%02d" % number)
                for name, data in case["files"].items():
                    path = os.path.join(folder, name)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(data)
                before = every_file(folder)
                status, said = run(folder, case.get("args"), case.get("shell"), case.get("limit"))
                self.assertEqual(status, case["status"], said)
                for text in case.get("says", []):
                    self.assertIn(text, said)
                if "says_one_of" in case:
                    self.assertTrue(any(text in said for text in case["says_one_of"]), said)
                wanted = dict(before)
                for name, made in case.get("made", {}).items():
                    wanted[name] = single_conversion(case["files"][made.source], made.format, made.options)
                after = every_file(folder)
                if case.get("may_make"):
                    # What was written is whole; what failed left nothing.
                    self.assertLess(len(after), len(wanted), said)
                    wanted = {name: data for name, data in wanted.items() if name in after}
                cli_table.assert_files(self, after, wanted, said)
                shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    cli_table.main(globals())
