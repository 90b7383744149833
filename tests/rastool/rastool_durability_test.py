#!/usr/bin/env python3
"""A batch's outputs through faults of the disk: every OUT is absent, the old
file or the whole new one, the files concerned are named, and no temporary
file is left.

    rastool_durability_test.py --rastool PATH --work FOLDER --slow-fsync SHIM

- Syncs that fail, injected with strace into `convert --to` (a table): every
  file's, one in the middle, only the output folder's (after the renames);
  and a single `convert IN OUT`, which syncs its file before the rename.
- A small tmpfs that fills up during a batch (run as root; skipped otherwise).
- Syncs made slow (tests/rastool/slow_fsync.c, preloaded): the files
  written and waiting to be synced and renamed never number more than the
  bound of sys/output_group.h, counted while the batch is stopped.
- A batch killed with SIGKILL while groups wait, then run again with
  --skip-existing: every output whole, the old ones kept, no temporary left
  (also an empty private folder left beside a kept output).
"""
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
OLD = b"old output\n"
# sys/output_target.h: OUTPUT_TARGETS_HELD; the files being written come on top.
HELD_AT_MOST = 1024
# The leak check of an ASan build does not work under ptrace.
TRACED = dict(os.environ, ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))


def raster(width, height, seed):
    row = bytes((seed * 29 + x * 7) & 0xFF for x in range(width * 3))
    return struct.pack(">8I", MAGIC, width, height, 24, width * height * 3, 1, 0, 0) + row * height


def temporaries(folder):
    found = []
    for top, folders, names in os.walk(folder):
        found += [os.path.join(top, n) for n in folders + names if ".rastool-" in n]
    return found


def strace(*options):
    return ["strace", "-f", "-qq", "--seccomp-bpf", "-o", os.devnull, *options]


def stopped(pid):
    """True once no thread of pid runs (each is stopped, or the process is
    gone or a zombie). pid is not traced: a traced thread shows "t" also
    while its tracer lets it run on."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except (FileNotFoundError, ProcessLookupError):
        return True
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, ProcessLookupError, IndexError):
            continue
        if state not in "TZX":
            return False
    return True


class Frozen:
    """With Frozen(pid): every thread of pid stopped (SIGSTOP), so that what
    it has on the disk holds still while it is looked at: a walk through
    several folders is a snapshot only then (a process that runs may remove
    a file in a folder already counted and make one in a folder not yet
    counted); SIGCONT at the end."""

    def __init__(self, pid, limit=60):
        self.pid, self.limit = pid, limit

    def __enter__(self):
        try:
            os.kill(self.pid, signal.SIGSTOP)
        except ProcessLookupError:
            return self
        deadline = time.time() + self.limit
        while not stopped(self.pid):
            if time.time() > deadline:
                raise AssertionError("process %d did not stop in %d s" % (self.pid, self.limit))
            time.sleep(0.0005)
        return self

    def __exit__(self, *failure):
        try:
            os.kill(self.pid, signal.SIGCONT)
        except ProcessLookupError:
            pass
        return False


class Archive:
    """count Sun Raster files in folders with spaces and Unicode in their
    names, every seventh with an old output beside it."""

    def __init__(self, test, name, count=40, size=(16, 8)):
        self.folder = os.path.join(ARGS.work, name)
        shutil.rmtree(self.folder, ignore_errors=True)
        self.inputs, self.old = [], set()
        for i in range(count):
            path = os.path.join(self.folder, "in", "set %d" % (i % 3), "ü%03d.ras" % i)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(raster(size[0], size[1], i % 5))
            self.inputs.append(path)
        self.outDir = os.path.join(self.folder, "out")
        for i, path in enumerate(self.inputs):
            if i % 7 == 0:
                out = self.output(path)
                os.makedirs(os.path.dirname(out), exist_ok=True)
                with open(out, "wb") as f:
                    f.write(OLD)
                self.old.add(out)
        # What one convert makes of each kind of input.
        self.whole = {}
        for seed in range(5):
            probe = os.path.join(self.folder, "probe%d.ras" % seed)
            with open(probe, "wb") as f:
                f.write(raster(size[0], size[1], seed))
            subprocess.run([ARGS.rastool, "convert", probe, "ppm:" + probe + ".ppm"], check=True)
            with open(probe + ".ppm", "rb") as f:
                self.whole[seed] = f.read()
        self.test = test

    def output(self, path):
        relative = os.path.relpath(path, os.path.join(self.folder, "in"))
        return os.path.join(self.outDir, relative[:-4] + ".ppm")

    def command(self, *extra):
        return [ARGS.rastool, "convert", "--to", "ppm", "--jobs", "4", *extra, "--out-dir", self.outDir,
                os.path.join(self.folder, "in")]

    def states(self):
        """Each output: "absent", "old" or "new" (whole); anything else fails."""
        found = {}
        for i, path in enumerate(self.inputs):
            out = self.output(path)
            if not os.path.exists(out):
                found[out] = "absent"
                continue
            with open(out, "rb") as f:
                data = f.read()
            if data == OLD and out in self.old:
                found[out] = "old"
            else:
                self.test.assertEqual(data, self.whole[i % 5], out + ": neither the old file nor the whole new one")
                found[out] = "new"
        return found

    def named(self, messages):
        """The outputs the messages name, with what they say of each."""
        said = {}
        for line in messages.splitlines():
            match = re.match(r"rastool: (.*?\.ppm): (.*)", line)
            if match:
                said[match.group(1)] = match.group(2)
        return said


# Faults of the syncs, injected into a batch: (name, strace's options, what
# the named files' messages say, the state of a named OUT, how many are named).
SYNC_FAULTS = [
    ("every file's sync fails", ["-e", "trace=fsync", "-e", "inject=fsync:error=EIO"],
     r"writing failed \(Input/output error\)", {"absent", "old"}, "all"),
    # strace counts each thread's calls: the first of every thread fails.
    ("some syncs fail, the others do not", ["-e", "trace=fsync", "-e", "inject=fsync:error=ENOSPC:when=1"],
     r"writing failed \(No space left on device\)|its folder could not be synced", {"absent", "old", "new"}, "some"),
    ("the output folder's sync fails, after the renames", ["-e", "trace=fsync", "-e", "inject=fsync:error=EIO",
                                                           "-P", "OUTFOLDER"],
     r"is the new file, but its folder could not be synced.*\(Input/output error\)", {"new"}, "folder"),
]


class SyncFaults(unittest.TestCase):
    def test_a_failed_sync_names_each_file_and_leaves_the_old_one(self):
        for name, options, message, states, count in SYNC_FAULTS:
            with self.subTest(name):
                archive = Archive(self, "faults")
                folder = os.path.join(archive.outDir, "set 1")
                options = [folder if o == "OUTFOLDER" else o for o in options]
                run = subprocess.run(strace(*options) + archive.command(), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, timeout=300, env=TRACED)
                messages = run.stderr.decode("utf-8", "replace")
                self.assertEqual(run.returncode, 2, messages)
                said = archive.named(messages)
                found = archive.states()
                if count == "all":
                    self.assertEqual(set(said), set(found), messages)
                elif count == "folder":
                    self.assertEqual(set(said), {o for o in found if os.path.dirname(o) == folder}, messages)
                else:
                    self.assertTrue(0 < len(said) < len(found), messages)
                for out, text in said.items():
                    self.assertRegex(text, message)
                    self.assertIn(found[out], states if "folder" not in text else {"new"}, out)
                    if found[out] != "new":
                        self.assertEqual(found[out], "old" if out in archive.old else "absent", out)
                for out, state in found.items():
                    if out not in said:
                        self.assertEqual(state, "new", out)
                self.assertEqual(temporaries(archive.folder), [])
                summary = "%d converted, %d failed" % (len(found) - len(said), len(said))
                self.assertIn(summary, messages)

    def test_a_single_convert_syncs_its_file_before_the_rename(self):
        archive = Archive(self, "single", count=1)
        out = archive.output(archive.inputs[0])
        run = subprocess.run(strace("-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=1") +
                             [ARGS.rastool, "convert", archive.inputs[0], "ppm:" + out], stderr=subprocess.PIPE,
                             env=TRACED)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stderr.decode(), "rastool: %s: writing failed (Input/output error)\n" % out)
        self.assertEqual(archive.states(), {out: "old"})
        self.assertEqual(temporaries(archive.folder), [])


class FullDisk(unittest.TestCase):
    def test_a_disk_that_fills_up_keeps_every_old_file(self):
        mount = os.path.join(ARGS.work, "small")
        os.makedirs(mount, exist_ok=True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", mount],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("cannot mount a small tmpfs (not root)")
        try:
            archive = Archive(self, "full", count=60, size=(64, 48))
            # The outputs on the small file system, the inputs where they were.
            shutil.rmtree(archive.outDir)
            os.symlink(mount, archive.outDir)
            for out in archive.old:
                os.makedirs(os.path.dirname(out), exist_ok=True)
                with open(out, "wb") as f:
                    f.write(OLD)
            run = subprocess.run(archive.command(), stderr=subprocess.PIPE, timeout=300)
            messages = run.stderr.decode("utf-8", "replace")
            self.assertEqual(run.returncode, 2, messages)
            said = archive.named(messages)
            found = archive.states()
            self.assertTrue(said, messages)
            for out, text in said.items():
                self.assertIn("No space left on device", text)
                self.assertIn(found[out], {"absent", "old"}, out)
            self.assertTrue([o for o, s in found.items() if s == "new"], "nothing fitted")
            for out, state in found.items():
                if out not in said:
                    self.assertEqual(state, "new", out)
            self.assertEqual(temporaries(mount), [])
        finally:
            subprocess.run(["umount", mount])


class HeldFiles(unittest.TestCase):
    def test_files_waiting_for_slow_syncs_are_bounded(self):
        archive = Archive(self, "held", count=1500, size=(4, 2))
        # Each fsync waits 20 ms (a preloaded shim; an ASan build's runtime
        # then does not come first).
        self.assertTrue(os.path.isfile(ARGS.slow_fsync), "--slow-fsync names no shim")
        slow = dict(os.environ, LD_PRELOAD=ARGS.slow_fsync,
                    ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":"))
        batch = subprocess.Popen(archive.command(), stderr=subprocess.PIPE, env=slow)
        most = 0
        while batch.poll() is None:
            # Counted while the batch is stopped: a walk through the output
            # folders of a running batch may count a file removed after its
            # folder was read and one made in a folder read later.
            with Frozen(batch.pid):
                most = max(most, len(temporaries(archive.outDir)))
            time.sleep(0.005)
        messages = batch.stderr.read().decode("utf-8", "replace")
        self.assertEqual(batch.returncode, 0, messages)
        # More than a group waited (the syncs were slower than the
        # conversions), and never more than the bound.
        self.assertGreater(most, 64)
        self.assertLessEqual(most, HELD_AT_MOST + 4)
        self.assertEqual(set(archive.states().values()), {"new"})
        self.assertEqual(temporaries(archive.folder), [])


class Killed(unittest.TestCase):
    def test_a_batch_killed_amid_its_groups_is_finished_by_a_rerun(self):
        # Collected: the shell has waited for the killed batch. Not yet: its
        # parent has not (it stays a zombie, with its process number, while
        # the rerun looks at its temporaries).
        for collected in (True, False):
            with self.subTest(collected=collected):
                self.killed_and_rerun(collected)

    def killed_and_rerun(self, collected):
        archive = Archive(self, "killed-%s" % ("collected" if collected else "zombie"), count=900, size=(8, 4))
        # --skip-existing both times, as a user reruns a command.
        batch = subprocess.Popen(archive.command("--skip-existing"), stderr=subprocess.DEVNULL)
        deadline = time.time() + 120
        while time.time() < deadline and batch.poll() is None:
            made = [s for s in archive.states().values() if s == "new"]
            if len(made) > 100 and len(temporaries(archive.outDir)) > 10:
                break
            time.sleep(0.002)
        batch.send_signal(signal.SIGKILL)
        if collected:
            batch.wait()
        else:
            # Until every thread of it has ended (its files closed, its locks
            # gone), without collecting it: the main thread alone shows the
            # zombie's state while the others still end.
            os.waitid(os.P_PID, batch.pid, os.WEXITED | os.WNOWAIT)
        found = archive.states()
        self.assertIn("absent", found.values(), "the batch ended before it was killed")
        self.assertIn("new", found.values())
        self.assertTrue(temporaries(archive.outDir), "no temporary file was left to remove")
        # An empty private folder of a process that is gone, beside an
        # output that the rerun keeps: what a kill between a rename and the
        # folder's removal leaves.
        kept = sorted(archive.old)[0]
        stale = os.path.join(os.path.dirname(kept), ".%s.rastool-%d-7" % (os.path.basename(kept), batch.pid))
        os.mkdir(stale, 0o700)
        again = subprocess.run(archive.command("--skip-existing"), stderr=subprocess.PIPE, timeout=300)
        messages = again.stderr.decode("utf-8", "replace")
        left = temporaries(archive.folder)
        batch.wait()
        self.assertEqual(again.returncode, 0, messages)
        self.assertRegex(messages, r"\d+ converted, \d+ already there, 0 failed")
        for out, state in archive.states().items():
            self.assertEqual(state, "old" if out in archive.old else "new", out)
        self.assertEqual(left, [])


if __name__ == "__main__":
    cli_table.main(globals(), extra=(("--slow-fsync", ""),))
