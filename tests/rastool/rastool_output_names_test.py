#!/usr/bin/env python3
"""Standard output by any name: a path that names one of rastool's
descriptors, a pipe, a FIFO or a device is written in place as "-" is
(appending under >>), and a file written there has the same bytes as one
written to a path, Sun Raster included.

    rastool_output_names_test.py --rastool PATH --work FOLDER

Each case is a bash command line as a user types it; the files it makes are
compared with the same output written to a regular file.
"""
import os
import shutil
import subprocess
import unittest

import cli_table

ARGS = None


def ppm(width, height):
    pixels = bytes((x * 5 + y * 3 + c * 80) & 0xFF for y in range(height) for x in range(width) for c in range(3))
    return b"P6\n%d %d\n255\n" % (width, height) + pixels


# (name, the output's format and options, the bash command with OUT where the output's name goes, the file
# that receives the bytes, what that file held before them)
CASES = [
    ("/dev/stdout appended under >>", "ppm", [], 'OUT=ppm:/dev/stdout; "$R" convert p.ppm $OUT >> log', "log", b"old\n"),
    ("/dev/stdout as a pipe", "pgm", [], '"$R" convert p.ppm pgm:/dev/stdout | cat > got', "got", b""),
    ("/proc/self/fd/1 as a pipe", "png", [], '"$R" convert p.ppm png:/proc/self/fd/1 | cat > got', "got", b""),
    ("/dev/fd/3 appended under 3>>", "pam", [], '"$R" convert p.ppm pam:/dev/fd/3 3>> log', "log", b"old\n"),
    ("a process substitution", "png", [], '"$R" convert p.ppm png:>(cat > got); wait', "got", b""),
    ("a link to /dev/stdout", "ppm", [], 'ln -s /dev/stdout out.ppm; "$R" convert p.ppm out.ppm >> log', "log",
     b"old\n"),
    ("Sun Raster to /dev/stdout appended", "ras", [], '"$R" convert p.ppm ras:/dev/stdout >> log', "log", b"old\n"),
    ("Sun Raster to /dev/stdout as a pipe", "ras", [], '"$R" convert p.ppm ras:/dev/stdout | cat > got', "got", b""),
    ("run-length Sun Raster to a process substitution", "ras", ["--rle"],
     '"$R" convert --rle p.ppm ras:>(cat > got); wait', "got", b""),
    ("run-length Sun Raster to a FIFO", "ras", ["--rle"],
     'mkfifo f.ras; cat f.ras > got & "$R" convert --rle p.ppm f.ras; wait', "got", b""),
    ("PNG to a FIFO", "png", [], 'mkfifo f.png; cat f.png > got & "$R" convert p.ppm f.png; wait', "got", b""),
    ("8-bit Sun Raster to /dev/fd/4", "ras", ["--depth", "8"],
     '"$R" convert --depth 8 p.ppm ras:/dev/fd/4 4> got', "got", b""),
]


class OutputNames(unittest.TestCase):
    def test_every_name_of_a_stream_is_written_in_place_with_the_bytes_of_a_file(self):
        for name, format, options, line, receiver, before in CASES:
            with self.subTest(name):
                folder = os.path.join(ARGS.work, "case")
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                with open(os.path.join(folder, "p.ppm"), "wb") as f:
                    f.write(ppm(37, 23))
                reference = subprocess.run([ARGS.rastool, "convert"] + options + ["p.ppm", "ref." + format],
                                           cwd=folder, capture_output=True)
                self.assertEqual(reference.returncode, 0, reference.stderr)
                with open(os.path.join(folder, "ref." + format), "rb") as f:
                    wanted = f.read()
                with open(os.path.join(folder, receiver), "wb") as f:
                    f.write(before)
                done = subprocess.run(["bash", "-c", line], cwd=folder, capture_output=True, timeout=60,
                                      env=dict(os.environ, R=ARGS.rastool))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                with open(os.path.join(folder, receiver), "rb") as f:
                    got = f.read()
                self.assertEqual(len(got), len(before) + len(wanted))
                self.assertEqual(got, before + wanted)
                self.assertEqual([n for n in os.listdir(folder) if ".rastool-" in n], [])


if __name__ == "__main__":
    cli_table.main(globals())
