"""The command line of rastool's CLI table tests: --rastool (the program),
--emulator (wine, for rastool.exe), --work (a scratch folder) and --sanitized
(rastool built with ASan and UBSan); what is left goes to unittest. Also what every table runs its cases with."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def main(namespace, extra=(), report=None):
    """Parses the arguments into namespace["ARGS"] (and --sanitized into
    namespace["SANITIZED"]) and runs the tests of the script that calls it.
    extra: more options, each (name, default); report: a function that
    --report runs instead of the tests."""
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--rastool", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--work", required=True)
    parser.add_argument("--sanitized", action="store_true")
    for name, default in extra:
        parser.add_argument(name, default=default)
    if report:
        parser.add_argument("--report", action="store_true")
    args, rest = parser.parse_known_args()
    args.rastool = os.path.abspath(args.rastool)
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    namespace["ARGS"] = ARGS = args
    namespace["SANITIZED"] = args.sanitized
    if report and args.report:
        report()
    else:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def command(arguments):
    """rastool with arguments, under the emulator when there is one."""
    return ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.rastool] + list(arguments)


def fresh_folder(name):
    """An empty folder of that name in the scratch folder."""
    folder = os.path.join(ARGS.work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def run_said(folder, arguments, timeout=120):
    """Exit status and all rastool printed, with no standard input. Through a
    file, not a pipe (a wineserver that inherits a pipe would hold it open for
    seconds); lines end with \\n (standard error is a text stream on Windows)."""
    with tempfile.TemporaryFile() as said:
        status = subprocess.run(command(arguments), cwd=folder, stdin=subprocess.DEVNULL, stdout=said, stderr=said,
                                timeout=timeout).returncode
        said.seek(0)
        return status, said.read().decode("utf-8", "replace").replace("\r\n", "\n")


def assert_files(test, after, wanted, said):
    """The folder holds exactly the files wanted (by name), each with the bytes
    wanted; said goes with a failure."""
    test.assertEqual(sorted(after), sorted(wanted), said)
    for name, data in wanted.items():
        test.assertEqual(after[name], data, name)


def cases_here(cases):
    """(number, case) for the cases of this platform: under an emulator only
    those marked "wine"; the number is the case's place in the whole table."""
    for number, case in enumerate(cases):
        if not ARGS.emulator or case.get("wine"):
            yield number, case
