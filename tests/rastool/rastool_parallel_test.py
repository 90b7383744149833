#!/usr/bin/env python3
"""An archive spread by GNU parallel, interrupted and run again.

    rastool_parallel_test.py --rastool PATH --work FOLDER

The command of docs/rastool.md ("Many machines") is run as written, with a
login file that names only this machine (":"): find ... -print0 | parallel
-0 --sshloginfile nodes.txt ... rastool convert --skip-existing {} {.}.png
over a tree of a few hundred Sun Raster files. The whole run is killed
(SIGKILL to its process group, as a lost machine or a power cut ends it) once
part of the outputs are there; every output there then must be whole. The
same command run again must exit 0, leave every output made before as it was
(the same file, not rewritten), make the missing ones, and leave every output
once, whole, beside its input, and no temporary file anywhere.
"""
import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

import cli_table

ARGS = None
MAGIC = 0x59A66A95
FILES = 400


def raster(width, height, seed):
    pixels = bytes((seed * 31 + x * 7 + y * 13 + c * 50) & 0xFF for y in range(height) for x in range(width)
                   for c in range(3))
    return struct.pack(">8I", MAGIC, width, height, 24, len(pixels), 1, 0, 0) + pixels


def docs_command():
    """The spreading command of docs/rastool.md, as printed there."""
    docs = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "rastool.md")
    with open(docs, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"```sh\n(find archive [^`]*?--sshloginfile nodes.txt[^`]*?)```", text)
    assert block, "docs/rastool.md shows no find | parallel --sshloginfile command"
    return block.group(1).strip()


class Parallel(unittest.TestCase):
    def test_an_interrupted_spread_run_again_leaves_every_output_once_and_whole(self):
        folder = os.path.join(ARGS.work, "parallel")
        shutil.rmtree(folder, ignore_errors=True)
        sources = {}
        for i in range(FILES):
            name = os.path.join("archive", "disk%d" % (i % 5), "set %02d" % (i % 7), "scan ü%03d.ras" % i)
            sources[name] = raster(200, 150, i % 4)
        for name, data in sources.items():
            os.makedirs(os.path.join(folder, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        with open(os.path.join(folder, "nodes.txt"), "w") as f:
            f.write(":\n")  # this machine; a cluster lists 8/user@host lines
        # What one convert writes for each kind of picture.
        wanted = {}
        for seed in range(4):
            probe = os.path.join(ARGS.work, "probe.ras")
            with open(probe, "wb") as f:
                f.write(raster(200, 150, seed))
            subprocess.run([ARGS.rastool, "convert", probe, "png:" + probe + ".png"], check=True)
            with open(probe + ".png", "rb") as f:
                wanted[seed] = f.read()
        outputs = {name[:-4] + ".png": wanted[i % 4] for i, name in enumerate(sources)}
        environment = dict(os.environ, PATH=os.path.dirname(ARGS.rastool) + os.pathsep + os.environ["PATH"])
        command = docs_command()

        def made():
            return [name for name in outputs if os.path.exists(os.path.join(folder, name))]

        first = subprocess.Popen(["bash", "-c", command], cwd=folder, env=environment, start_new_session=True,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 120
        while len(made()) < FILES // 4 and time.time() < deadline and first.poll() is None:
            time.sleep(0.01)
        os.killpg(first.pid, signal.SIGKILL)
        first.wait()
        before = made()
        self.assertGreater(len(before), 0, "nothing was converted before the kill")
        self.assertLess(len(before), FILES, "the run ended before it could be interrupted")
        kept = {}
        for name in before:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), outputs[name], name + ": not whole after the kill")
            kept[name] = (os.stat(path).st_ino, os.stat(path).st_mtime_ns)

        again = subprocess.run(["bash", "-c", command], cwd=folder, env=environment, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=600)
        self.assertEqual(again.returncode, 0, again.stdout.decode("utf-8", "replace")[-2000:])
        for name, identity in kept.items():
            path = os.path.join(folder, name)
            self.assertEqual((os.stat(path).st_ino, os.stat(path).st_mtime_ns), identity, name + " was rewritten")
        found = set()
        for top, _, names in os.walk(folder):
            found.update(os.path.relpath(os.path.join(top, n), folder) for n in names)
        self.assertEqual(found, set(sources) | set(outputs) | {"nodes.txt"})
        for name, data in outputs.items():
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertEqual(glob.glob(os.path.join(folder, "**", ".*.rastool-*"), recursive=True), [])
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    cli_table.main(globals())
