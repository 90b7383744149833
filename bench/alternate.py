"""Times commands in alternation: one run of each, in turn, round after round.

    python3 bench/alternate.py RUNS ENTRIES [--remove PATH]...

ENTRIES is a file of lines "label<TAB>command". Each command runs once as a
warm-up, then RUNS rounds run every command once each, the round's first
command moving on by one every round. Prints "label<TAB>median<TAB>least", in
seconds, or "label<TAB>fails when timed".

--remove PATH: PATH is removed before every run, untimed, and at the end, so
that each run writes a new file there (as a conversion to a new name does)
rather than replacing the one the run before left.

A machine shared with others is faster at one moment than at the next, by a
third and more over a few seconds. Timed one after the other, a tool's runs
and its peer's fall in different moments, and their ratio takes the
difference; runs in alternation see the same moments.

Commands are split as a shell would split them and run without a shell (a
shell's start would be part of every figure); "> FILE" at the end sends
standard output to FILE.
"""
import os
import shlex
import statistics
import subprocess
import sys
import time


def parse(command):
    words = shlex.split(command)
    output = None
    if len(words) >= 2 and words[-2] == ">":
        output, words = words[-1], words[:-2]
    return words, output


def remove(paths):
    for path in paths:
        try:
            os.remove(path)
        except FileNotFoundError:
            pass


def run_once(words, output, fresh):
    remove(fresh)
    sink = open(output, "wb") if output else subprocess.DEVNULL
    try:
        began = time.perf_counter()
        code = subprocess.run(words, stdout=sink, stderr=subprocess.DEVNULL).returncode
        return time.perf_counter() - began, code == 0
    finally:
        if output:
            sink.close()


def main():
    runs = int(sys.argv[1])
    fresh = [sys.argv[i + 1] for i in range(3, len(sys.argv) - 1) if sys.argv[i] == "--remove"]
    entries = []
    for line in open(sys.argv[2]):
        label, command = line.rstrip("\n").split("\t")
        words, output = parse(command)
        entries.append({"label": label, "words": words, "output": output, "times": [], "failed": False})
    for entry in entries:
        entry["failed"] = not run_once(entry["words"], entry["output"], fresh)[1]
    for round_number in range(runs):
        first = round_number % len(entries)
        for entry in entries[first:] + entries[:first]:
            if entry["failed"]:
                continue
            seconds, ok = run_once(entry["words"], entry["output"], fresh)
            if ok:
                entry["times"].append(seconds)
            else:
                entry["failed"] = True
    remove(fresh)
    for entry in entries:
        if entry["failed"] or not entry["times"]:
            print(f"{entry['label']}\tfails when timed")
        else:
            print(f"{entry['label']}\t{statistics.median(entry['times']):.6f}\t{min(entry['times']):.6f}")


main()
