#!/usr/bin/env python3
"""What each way through rastool takes of the address space: the measures
behind the rule of host/rastool/cli/memory_need.h.

For each conversion (a picture of SIZE x SIZE pixels, IN's format and kind, the
--to format and options), the least address space (ulimit -v, found by
bisection to 1/2 MiB) in which a one-file batch `rastool convert --to FORMAT
--jobs 1` of it succeeds, less the same for a 16 x 16 picture of the same
kind: the file's need, in MiB, beside P (the picture as rastool holds it).

    python3 bench/memory_need.py [SIZE ...]       (default 2048 4096)
    RASTOOL=path/to/rastool python3 bench/memory_need.py 1024

Linux only (RLIMIT_AS). The pictures are made in a scratch folder under
TMPDIR and removed at the end.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile

MiB = 1 << 20
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RASTOOL = os.path.abspath(os.environ.get("RASTOOL", os.path.join(ROOT, "build/linux-i386/bin/rastool")))

# (name of IN, how it is made from the netpbm source, --to, options)
KINDS = {
    "ras 24": ("ppm", []), "ras 24 rle": ("ppm", ["--rle"]), "ras 32 rle": ("ppm", ["--depth", "32", "--rle"]),
    "ras 8": ("pgm", []), "ras 8 rle": ("pgm", ["--rle"]), "ras 1": ("pbm", []),
    "ppm": ("ppm", None), "pgm": ("pgm", None), "pbm": ("pbm", None),
    "png rgb": ("ppm", []), "png grey": ("pgm", []), "png rgb interlaced": ("ppm", "interlace"),
}
PATHS = [
    ("ras 24", "png", []), ("ras 24", "ppm", []), ("ras 24", "ras", []), ("ras 24", "ras", ["--rle"]),
    ("ras 24 rle", "png", []), ("ras 24 rle", "ppm", []), ("ras 24 rle", "ras", []),
    ("ras 32 rle", "ppm", []),
    ("ras 8", "png", []), ("ras 8", "ras", []), ("ras 8 rle", "png", []), ("ras 8 rle", "ras", ["--rle"]),
    ("ras 1", "png", []), ("ras 1", "ras", []),
    ("ppm", "ras", []), ("ppm", "ras", ["--rle"]), ("ppm", "png", []), ("ppm", "pam", []),
    ("pgm", "ras", []), ("pgm", "png", []), ("pbm", "ras", []),
    ("png rgb", "ras", []), ("png rgb", "ppm", []), ("png rgb", "png", []), ("png grey", "pgm", []),
    ("png rgb interlaced", "ppm", []),
    ("ras 24", "png", ["--colors", "256"]), ("ras 24", "ras", ["--grey"]), ("ppm", "ppm", ["--colors", "16"]),
]


def netpbm(path, kind, size):
    with open(path, "wb") as f:
        if kind == "pbm":
            f.write(b"P4\n%d %d\n" % (size, size))
            row = bytes(((x * 37) ^ (x >> 2)) & 0xFF for x in range((size + 7) // 8))
        else:
            channels = 3 if kind == "ppm" else 1
            f.write(b"P%d\n%d %d\n255\n" % (6 if channels == 3 else 5, size, size))
            row = bytes(((x * 7) ^ (x >> 3)) & 0xFF for x in range(size * channels))
        for y in range(size):
            k = y % 61
            f.write(row[k:] + row[:k])


def make(work, kind, size):
    """The file IN of kind at size, made once."""
    source_kind, how = KINDS[kind]
    source = os.path.join(work, "%s%d.%s" % (source_kind, size, source_kind))
    if not os.path.exists(source):
        netpbm(source, source_kind, size)
    if how is None:
        return source
    extension = "png" if kind.startswith("png") else "ras"
    made = os.path.join(work, "%s-%d.%s" % (kind.replace(" ", "-"), size, extension))
    if not os.path.exists(made):
        if how == "interlace":
            with open(made, "wb") as out:
                subprocess.run(["pnmtopng", "-interlace", source], stdout=out, stderr=subprocess.DEVNULL, check=True)
        else:
            subprocess.run([RASTOOL, "convert"] + how + [source, made], check=True)
    return made


def converts(work, limit, arguments):
    shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)
    return subprocess.run([RASTOOL] + arguments, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))).returncode == 0


def least(work, arguments):
    low, high = 4 * MiB, 3000 * MiB
    if not converts(work, high, arguments):
        return None
    while high - low > MiB // 2:
        middle = (low + high) // 2
        if converts(work, middle, arguments):
            high = middle
        else:
            low = middle
    return high / MiB


def held_bytes(kind, size):
    if kind.endswith(" 1") or kind == "pbm":
        return (size + 7) // 8 * size
    if "32" in kind:
        return 4 * size * size
    colour = "24" in kind or kind in ("ppm",) or "rgb" in kind
    return (3 if colour else 1) * size * size


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [2048, 4096]
    work = tempfile.mkdtemp(prefix="sunras-memory-")
    try:
        print("| IN | --to | P MiB | " + " | ".join("need at %d MiB" % s for s in sizes) + " |")
        print("|---|---|---|" + "---|" * len(sizes))
        for kind, to, options in PATHS:
            needs = []
            for size in sizes:
                arguments = ["convert", "--to", to, "--jobs", "1", "--out-dir", "out"] + options
                alone = least(work, arguments + [make(work, kind, size)])
                floor = least(work, arguments + [make(work, kind, 16)])
                needs.append("?" if alone is None or floor is None else "%.1f" % (alone - floor))
            label = kind + " -> " + to + (" " + " ".join(options) if options else "")
            print("| %s | %s | %.1f | %s |" % (label.split(" -> ")[0], label.split(" -> ")[1],
                                               held_bytes(kind, sizes[-1]) / MiB, " | ".join(needs)), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
