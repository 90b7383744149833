#!/usr/bin/env python3
"""rastool's temporary files: nobody else can touch them, and no signal
leaves one behind.

    rastool_temporaries_test.py --rastool PATH --work FOLDER

- Another user who may write OUT's folder (0777, no sticky bit) replaces
  every temporary file and folder of rastool's that it sees by a symbolic
  link to a file of root's: no file outside OUT changes, and each OUT is
  rastool's own new file or the old one (run as root; skipped otherwise).
- A batch at --jobs 8 stopped by SIGTERM, SIGINT or SIGHUP at many moments
  leaves no temporary file, and every output it made is whole.
"""
import os
import pwd
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import cli_table

ARGS = None
INTRUDER = "rastool-intruder"
PRECIOUS = b"precious\n"


def ppm(width, height, seed):
    row = bytes((x * 37 + seed * 11 + (x * x >> 7)) & 0xFF for x in range(3 * width))
    return b"P6\n%d %d\n255\n" % (width, height) + b"".join(row[y % 97:] + row[:y % 97] for y in range(height))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def rastool_names(folder):
    return [name for name in os.listdir(folder) if ".rastool-" in name]


# Run as the other user: every entry of rastool's it sees in the folder is
# replaced by a symbolic link to the victim (a folder by one holding such a
# link), until the file "stop" appears.
INTRUDER_LOOP = r"""
import os, sys
folder, victim = sys.argv[1], sys.argv[2]
stop = os.path.join(folder, "stop")
while not os.path.exists(stop):
    for name in os.listdir(folder):
        if ".rastool-" not in name or name.endswith(".moved"):
            continue
        path = os.path.join(folder, name)
        try:
            if os.path.isdir(path) and not os.path.islink(path):
                for inner in ("new", name):
                    try:
                        os.unlink(os.path.join(path, inner))
                    except OSError:
                        pass
                    try:
                        os.symlink(victim, os.path.join(path, inner))
                    except OSError:
                        pass
                os.rename(path, path + ".moved")
                os.mkdir(path, 0o777)
                os.symlink(victim, os.path.join(path, "new"))
            else:
                os.unlink(path)
                os.symlink(victim, path)
        except OSError:
            pass
"""


class AnotherUser(unittest.TestCase):
    def setUp(self):
        if not sys.platform.startswith("linux") or os.geteuid() != 0:
            self.skipTest("needs root on Linux, to add a second user")
        try:
            pwd.getpwnam(INTRUDER)
        except KeyError:
            subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", INTRUDER],
                           check=True)
        self.intruder = pwd.getpwnam(INTRUDER)

    def test_no_file_outside_out_changes_and_out_is_rastools_or_the_old_one(self):
        # Not in the build tree: the other user must reach the folder.
        base = tempfile.mkdtemp(prefix="rastool-shared-")
        try:
            os.chmod(base, 0o755)
            shared = os.path.join(base, "shared")
            os.mkdir(shared)
            os.chmod(shared, 0o777)  # no sticky bit: anyone may rename or remove anything in it
            victim = os.path.join(base, "victim")
            with open(victim, "wb") as f:
                f.write(b"root's own file\n")
            os.chmod(victim, 0o644)
            inputs = os.path.join(base, "in")
            os.mkdir(inputs)
            names = []
            for i in range(10):
                names.append(os.path.join(inputs, "p%d.ppm" % i))
                with open(names[-1], "wb") as f:
                    f.write(ppm(600, 400, i))
            reference = {}
            for format in ("ppm", "png", "ras"):
                out = os.path.join(base, "ref-" + format)
                done = subprocess.run([ARGS.rastool, "convert", "--to", format, "--out-dir", out] + names,
                                      capture_output=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                for name in os.listdir(out):
                    reference[name] = read(os.path.join(out, name))
            loop = subprocess.Popen(["/usr/bin/python3", "-c", INTRUDER_LOOP, shared, victim],
                                    preexec_fn=self.become_intruder)
            try:
                for round in range(12):
                    format = ("ppm", "png", "ras")[round % 3]
                    for name in reference:
                        if name.endswith("." + format):
                            path = os.path.join(shared, name)
                            if os.path.islink(path) or not os.path.isfile(path):
                                subprocess.run(["rm", "-rf", path])
                            with open(path, "wb") as f:
                                f.write(PRECIOUS)
                    done = subprocess.run([ARGS.rastool, "convert", "--to", format, "--jobs", "4", "--out-dir",
                                           shared] + names, capture_output=True, timeout=120)
                    said = done.stderr.decode("utf-8", "replace")
                    self.assertIn(done.returncode, (0, 2), said)
                    self.assertEqual(read(victim), b"root's own file\n", "round %d: %s" % (round, said))
                    for name, data in reference.items():
                        if not name.endswith("." + format):
                            continue
                        path = os.path.join(shared, name)
                        self.assertFalse(os.path.islink(path), "%s is the other user's link: %s" % (name, said))
                        self.assertEqual(os.lstat(path).st_uid, 0, name)
                        now = read(path)
                        self.assertIn(now, (PRECIOUS, data), "%s is neither the old file nor rastool's" % name)
                        if done.returncode == 0:
                            self.assertEqual(now, data, name)
            finally:
                with open(os.path.join(shared, "stop"), "wb"):
                    pass
                loop.wait(30)
        finally:
            shutil.rmtree(base, ignore_errors=True)

    def become_intruder(self):
        os.setgid(self.intruder.pw_gid)
        os.setuid(self.intruder.pw_uid)


class Signals(unittest.TestCase):
    def test_a_batch_stopped_by_a_signal_leaves_no_temporary_file(self):
        if not sys.platform.startswith("linux"):
            self.skipTest("signals are POSIX")
        # In memory where there is a tmpfs: thousands of files are synced and removed.
        base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else ARGS.work
        folder = tempfile.mkdtemp(prefix="rastool-signals-", dir=base)
        self.addCleanup(shutil.rmtree, folder, True)
        names = []
        # Many small files: temporary files are made and moved all the time.
        for i in range(160):
            names.append("p%03d.ppm" % i)
            with open(os.path.join(folder, names[-1]), "wb") as f:
                f.write(ppm(24 + i % 50, 16, i))
        reference = {}
        for format in ("png", "ras", "pam"):
            done = subprocess.run([ARGS.rastool, "convert", "--to", format, "--out-dir", "ref"] + names, cwd=folder,
                                  capture_output=True)
            self.assertEqual(done.returncode, 0, done.stderr)
        for name in os.listdir(os.path.join(folder, "ref")):
            reference[name] = read(os.path.join(folder, "ref", name))
        # How long a whole batch takes, to spread the signals over it.
        started = time.monotonic()
        subprocess.run([ARGS.rastool, "convert", "--to", "png", "--jobs", "8", "--out-dir", "timed"] + names,
                       cwd=folder, check=True, capture_output=True)
        whole = time.monotonic() - started
        chooser = random.Random(31)
        kinds = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
        for round in range(60):
            kind = kinds[round % 3]
            format = ("png", "ras", "pam")[round // 3 % 3]
            out = os.path.join(folder, "out")
            shutil.rmtree(out, ignore_errors=True)
            process = subprocess.Popen([ARGS.rastool, "convert", "--to", format, "--jobs", "8", "--out-dir", "out"] +
                                       names, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(chooser.uniform(0, whole))
            process.send_signal(kind)
            status = process.wait(60)
            case = "round %d: %s at --jobs 8 to %s, exit %d" % (round, kind.name, format, status)
            self.assertIn(status, (0, -kind), case)
            self.assertEqual(rastool_names(folder), [], case)
            if os.path.isdir(out):
                self.assertEqual(rastool_names(out), [], case)
                for name in os.listdir(out):
                    self.assertEqual(read(os.path.join(out, name)), reference[name], case + ": " + name)


if __name__ == "__main__":
    cli_table.main(globals())
