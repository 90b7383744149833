"""The command line of rastool's CLI table tests: --rastool (the program),
--emulator (wine, for rastool.exe) and --work (a scratch folder); what is left
goes to unittest."""
import argparse
import os
import sys
import unittest


def main(namespace):
    """Parses the arguments into namespace["ARGS"] and runs the tests of the
    script that calls it."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--rastool", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--work", required=True)
    args, rest = parser.parse_known_args()
    args.rastool = os.path.abspath(args.rastool)
    os.makedirs(args.work, exist_ok=True)
    namespace["ARGS"] = args
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
