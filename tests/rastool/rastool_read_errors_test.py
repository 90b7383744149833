#!/usr/bin/env python3
"""rastool hears every read error of its input.

Each conversion (Sun Raster plain and run-length, PNG, PPM and PGM, each to
PPM and to PNG) is run once under strace to count the reads of its input
file, then once more for each of those reads with that read failing with EIO
(strace -e inject=read:error=EIO:when=N, -P the input, so that only the input's
reads count). Every run must either exit 2 naming the system's reason, leave
the existing OUT as it was and no temporary behind, or exit 0 with exactly
the bytes of the conversion without the error (a read whose failure changes
nothing, such as the one that only finds the end of the file, may fail).
A run-length file converted to PNG is read at most twice (strace's byte
counts): once by the stream walk, once by the module's load; every form of
info reads a file once (--check: as convert reads it).

    rastool_read_errors_test.py --rastool PATH --work FOLDER [--report]

--report prints, for each conversion, the reads, the runs refused and the runs
that gave exit 0 with other bytes, and fails on none (for the figures).
"""
import os
import re
import struct
import subprocess
import unittest
import zlib

import cli_table
from cli_table import fresh_folder

ARGS = None
# LeakSanitizer cannot run under ptrace: the sanitizer builds run these without it.
TRACED = dict(os.environ, ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))
MAGIC = 0x59A66A95
PRECIOUS = b"precious\n"
REASON = "Input/output error"


def raster(width, height, depth, ras_type, pixels, map_bytes=b""):
    return struct.pack(">8I", MAGIC, width, height, depth, len(pixels), ras_type, 1 if map_bytes else 0,
                       len(map_bytes)) + map_bytes + pixels


def rle(data):
    """The run-length stream of data (runs of 3 or more; 0x80 escaped)."""
    out, i = bytearray(), 0
    while i < len(data):
        j = i
        while j < len(data) and j - i < 256 and data[j] == data[i]:
            j += 1
        n = j - i
        if data[i] == 0x80 and n == 1:
            out += b"\x80\x00"
        elif n >= 3 or data[i] == 0x80:
            out += bytes([0x80, n - 1, data[i]])
        else:
            out += data[i:j]
        i = j
    return bytes(out)


def grey_rows(width, height):
    """Rows of 8-bit indices with runs and literal stretches, padded."""
    padded = (width + 1) // 2 * 2
    return bytes(((x // 9) * 5 + y * 3) & 0xFF if (x + y) % 50 < 30 else (x * 7 + y) & 0xFF
                 for y in range(height) for x in range(padded))


def colour_rows(width, height):
    padded = (3 * width + 1) // 2 * 2
    return bytes(((x // 24) * 11 + y * 5 + (x % 3) * 60) & 0xFF for y in range(height) for x in range(padded))


def png(width, height, rows):
    """An 8-bit RGB PNG in several IDAT chunks (so that it spans reads)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + rows[y * 3 * width:(y + 1) * 3 * width] for y in range(height))
    stream = zlib.compress(raw, 1)
    idats = b"".join(chunk(b"IDAT", stream[i:i + 8192]) for i in range(0, len(stream), 8192))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + idats +
            chunk(b"IEND", b""))


W, H = 700, 400
GREY = grey_rows(W, H)
COLOUR = colour_rows(W, H)
MAP = bytes(range(256)) + bytes(255 - i for i in range(256)) + bytes((i * 3) & 0xFF for i in range(256))
RGB = bytes(((x * 3 + y) * (c + 1)) & 0xFF for y in range(H) for x in range(W) for c in range(3))
INPUTS = {
    "plain8.ras": raster(W, H, 8, 1, GREY, MAP),
    "plain24.ras": raster(W, H, 24, 1, COLOUR),
    "rle8.ras": raster(W, H, 8, 2, rle(GREY), MAP),
    "rle24.ras": raster(W, H, 24, 2, rle(COLOUR)),
    # No extension: the format is found by the module's fltInfo alone.
    "rle24-no-extension": raster(W, H, 24, 2, rle(COLOUR)),
    "in.png": png(W, H, RGB),
    "in.ppm": b"P6\n%d %d\n255\n" % (W, H) + RGB,
    "in.pgm": b"P5\n%d %d\n255\n" % (W, H) + GREY[:W * H],
}
OUTPUTS = ["out.ppm", "out.png"]


def run(folder, command, inject=None):
    """The exit status and message of rastool under strace; the input's reads
    counted (inject None) or the inject-th failing."""
    trace = os.path.join(folder, "trace")
    strace = ["strace", "-f", "-qq", "-o", trace, "-P", os.path.join(folder, command[1]), "-e", "trace=read"]
    if inject is not None:
        strace += ["-e", "inject=read:error=EIO:when=%d" % inject]
    result = subprocess.run(strace + [ARGS.rastool] + command, cwd=folder, capture_output=True, timeout=120,
                            env=TRACED)
    with open(trace) as lines:
        reads = sum(1 for line in lines if "read(" in line)
    os.remove(trace)
    return result.returncode, result.stderr.decode(errors="replace"), reads


def folder_with(name, case_input):
    """A fresh folder of that name holding the input case_input."""
    folder = fresh_folder(name)
    with open(os.path.join(folder, case_input), "wb") as f:
        f.write(INPUTS[case_input])
    return folder


def conversion_runs(case_input, case_output):
    """Every injected run of one conversion: (reads, refused, wrong) where wrong
    lists the runs that did not hold."""
    folder = folder_with("%s-%s" % (case_input, case_output), case_input)
    command = ["convert", case_input, case_output]
    status, said, reads = run(folder, command)
    assert status == 0 and reads > 0, (case_input, case_output, status, said)
    with open(os.path.join(folder, case_output), "rb") as f:
        wanted = f.read()
    refused, wrong = 0, []
    for n in range(1, reads + 1):
        out = os.path.join(folder, case_output)
        with open(out, "wb") as f:
            f.write(PRECIOUS)
        status, said, _ = run(folder, command, inject=n)
        with open(out, "rb") as f:
            now = f.read()
        left = sorted(set(os.listdir(folder)) - {case_input, case_output})
        if status == 2 and REASON in said and case_input in said and now == PRECIOUS and not left:
            refused += 1
        elif not (status == 0 and now == wanted and not left):
            wrong.append("read %d of %d: exit %d, %s, %s%s" % (
                n, reads, status, "OUT kept" if now == PRECIOUS else "OUT the right bytes" if now == wanted else
                "OUT other bytes", said.strip() or "nothing said", ", left %s" % left if left else ""))
    return reads, refused, wrong


class EveryReadFails(unittest.TestCase):
    def test_every_read_of_every_conversion(self):
        for case_input in INPUTS:
            for case_output in OUTPUTS:
                with self.subTest(input=case_input, output=case_output):
                    reads, refused, wrong = conversion_runs(case_input, case_output)
                    self.assertGreater(refused, 0, "no injected error was heard")
                    self.assertEqual(wrong, [], "%d reads" % reads)


def bytes_read(folder, command, path=None):
    """The bytes rastool's reads of its input (path, else command[1]) returned."""
    trace = os.path.join(folder, "trace")
    subprocess.run(["strace", "-f", "-qq", "-o", trace, "-P", path or command[1], "-e", "trace=read", ARGS.rastool] +
                   command, cwd=folder, check=True, capture_output=True, env=TRACED)
    with open(trace) as lines:
        total = sum(int(m.group(1)) for m in (re.search(r"\) = (\d+)$", line) for line in lines) if m)
    os.remove(trace)
    return total


# A run-length file on its way to PNG is read by the stream walk and by the
# module's load, once each, and no more: beside those, only the first bytes
# (the format's sniff) and fltInfo's header.
HEADER_READS = 256


class ReadOnceToPng(unittest.TestCase):
    def test_run_length_to_png_reads_the_file_at_most_twice(self):
        for case_input in ("rle8.ras", "rle24.ras"):
            with self.subTest(case_input):
                folder = folder_with("read-once-" + case_input, case_input)
                read = bytes_read(folder, ["convert", case_input, "out.png"])
                self.assertLessEqual(read, 2 * len(INPUTS[case_input]) + HEADER_READS,
                                     "%d bytes read of a file of %d" % (read, len(INPUTS[case_input])))


# info reads a file once, through the one judge of every form: its facts (a
# run-length stream walked) without --check; with --check, convert's reader,
# which reads a plain file once (the module's load) and a run-length file once
# by the walk and once by the module's load, beside it.
INFO_FORMS = [["info"], ["info", "--json"], ["info", "--check"], ["info", "--check", "--json"],
              ["info", "--check", "--verbose"]]


class InfoReadsOnce(unittest.TestCase):
    def test_info_reads_a_file_once_and_check_as_convert_does(self):
        for case_input in ("plain8.ras", "plain24.ras", "rle8.ras", "rle24.ras"):
            folder = folder_with("info-once-" + case_input, case_input)
            for form in INFO_FORMS:
                with self.subTest(input=case_input, form=" ".join(form)):
                    read = bytes_read(folder, form + [case_input], path=case_input)
                    reads = 2 if "--check" in form and case_input.startswith("rle") else 1
                    self.assertLessEqual(read, reads * len(INPUTS[case_input]) + HEADER_READS,
                                         "%d bytes read of a file of %d" % (read, len(INPUTS[case_input])))


def report():
    failed = 0
    for case_input in INPUTS:
        for case_output in OUTPUTS:
            reads, refused, wrong = conversion_runs(case_input, case_output)
            failed += len(wrong)
            print("%-12s -> %-8s reads %3d  refused %3d  wrong %3d" % (case_input, case_output, reads, refused,
                                                                       len(wrong)))
            for line in wrong:
                print("    " + line)
    print("wrong in all: %d" % failed)
    for case_input in ("rle8.ras", "rle24.ras"):
        folder = folder_with("read-once-" + case_input, case_input)
        read = bytes_read(folder, ["convert", case_input, "out.png"])
        print("%s -> out.png: %d bytes read of %d, %.3f times" % (case_input, read, len(INPUTS[case_input]),
                                                                   read / len(INPUTS[case_input])))


if __name__ == "__main__":
    cli_table.main(globals(), report=report)
