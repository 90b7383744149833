#!/usr/bin/env python3
"""Files rastool writes, read back by the other readers of the format.

Every depth rastool writes (1, 4, 8 with a colour map, 8 grey, 24, 32), and
the forms --colors N writes without --depth (pictures of 1, 2, 16 and 256
colours, and of black and white), odd and even widths, one row and many, flat
and noisy content, plain and run-length: each file is read by netpbm (rasttopnm), ImageMagick,
GraphicsMagick and Pillow, and every reader must give the source's pixels.

A reader's own fault is named in FAULTS, with its evidence: the same reader
must misread (or refuse) the same picture written by another program too
(netpbm's pnmtorast for 1 and 8 bits; for 4, 24 and 32 bits, where
pnmtorast chooses another depth or has none, a file this script lays out by
hand from the format). A fault whose
evidence does not hold, or a misread that no fault names, fails the test.

    readback_matrix.py --rastool PATH --work FOLDER [--module-bytes] [--report]

--module-bytes writes the files as the module wrote them (rastool convert
--module-bytes), --report prints the counts per reader and the cases without
failing: the reader table of docs/rastool.md comes from it.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

PIL_DECODE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pil_decode.py")
READERS = {
    "netpbm": lambda src, out: ["rasttopnm", src],
    "ImageMagick": lambda src, out: ["/usr/bin/convert", "sun:" + src, "-depth", "8", "ppm:" + out],
    "GraphicsMagick": lambda src, out: ["gm", "convert", "sun:" + src, "-depth", "8", "ppm:" + out],
    "Pillow": lambda src, out: ["/usr/bin/python3", PIL_DECODE, src, out],
}

# ---- pictures ----------------------------------------------------------------------


def palette_of(depth, grey, colours=None):
    if grey:
        return [(v, v, v) for v in range(256)]
    count = colours or {1: 2, 4: 16, 8: 200, 24: 0, 32: 0}[depth]
    rng = random.Random(depth * 1000 + count)
    if depth == 1:
        return [(255, 255, 255), (0, 0, 0)]
    return [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(count)]


def pixels_of(width, height, depth, grey, noisy, seed, count=None):
    """Rows of RGB triples."""
    rng = random.Random(seed)
    colours = palette_of(depth, grey, count)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if noisy:
                if colours:
                    row.append(colours[rng.randrange(len(colours))])
                else:
                    row.append((rng.randrange(256), rng.randrange(256), rng.randrange(256)))
            else:  # bands of one colour, long runs across rows
                band = (x // 13 + y // 5) % 3
                pick = [0, len(colours) // 2, len(colours) - 1][band] if colours else None
                row.append(colours[pick] if colours else [(200, 30, 90), (10, 250, 7), (128, 128, 128)][band])
        rows.append(row)
    return rows


def netpbm_bytes(rows, width, height, kind):
    if kind == "pbm":
        data = bytearray()
        for row in rows:
            bits = [1 if p == (0, 0, 0) else 0 for p in row]
            for i in range(0, width, 8):
                byte = 0
                for j in range(8):
                    byte = byte << 1 | (bits[i + j] if i + j < width else 0)
                data.append(byte)
        return b"P4\n%d %d\n" % (width, height) + bytes(data)
    if kind == "pgm":
        return b"P5\n%d %d\n255\n" % (width, height) + bytes(p[0] for row in rows for p in row)
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(c for row in rows for p in row for c in p)


def read_netpbm(data):
    """RGB bytes of a P4, P5 or P6 file, or None."""
    fields, at = [], 2
    magic = data[:2]
    wanted = 2 if magic == b"P4" else 3
    while len(fields) < wanted:
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            while at < len(data) and data[at:at + 1] != b"\n":
                at += 1
            continue
        start = at
        while at < len(data) and not data[at:at + 1].isspace():
            at += 1
        fields.append(int(data[start:at]))
    at += 1
    width, height = fields[0], fields[1]
    body = data[at:]
    if magic == b"P4":
        stride = (width + 7) // 8
        out = bytearray()
        for y in range(height):
            for x in range(width):
                v = 0 if body[y * stride + x // 8] >> (7 - x % 8) & 1 else 255
                out += bytes((v, v, v))
        return width, height, bytes(out)
    if magic == b"P5":
        return width, height, bytes(c for v in body[:width * height] for c in (v, v, v))
    if magic == b"P6":
        return width, height, bytes(body[:width * height * 3])
    return None


# ---- hand-laid files for the depths no other writer here writes ------------------------


def hand_laid(rows, width, height, depth, colours, run_length):
    """The picture as the format lays it out: padded rows, the map planar,
    ras_length the padded rows' size (plain) or the stream's length."""
    index = {c: i for i, c in enumerate(colours)}
    data = bytearray()
    for row in rows:
        if depth == 1:
            line = bytearray((width + 7) // 8)
            for x, p in enumerate(row):
                line[x // 8] |= index[p] << (7 - x % 8)
        elif depth == 4:
            line = bytearray((width + 1) // 2)
            for x, p in enumerate(row):
                line[x // 2] |= index[p] << (4 if x % 2 == 0 else 0)
        elif depth == 24:  # blue, green, red
            line = bytearray(b for p in row for b in (p[2], p[1], p[0]))
        else:  # 32: padding byte, blue, green, red
            line = bytearray(b for p in row for b in (0, p[2], p[1], p[0]))
        if len(line) % 2:
            line.append(0)
        data += line
    if run_length:
        stream = bytearray()
        for b in data:  # literals and escapes only: every reader takes them
            stream += b"\x80\x00" if b == 0x80 else bytes((b,))
        data = stream
    cmap = b"" if depth > 8 else bytes(c[k] for k in range(3) for c in colours)
    header = struct.pack(">8I", 0x59A66A95, width, height, depth, len(data), 2 if run_length else 1,
                         1 if cmap else 0, len(cmap))
    return header + cmap + bytes(data)


# ---- the cases ---------------------------------------------------------------------------

KINDS = [  # name, depth written, grey, source kind (a netpbm file, or a Sun Raster one laid out by hand)
    ("1-bit", 1, False, "pbm"),
    ("1-bit from a black-first map", 1, False, "ras"),
    ("4-bit", 4, False, "ppm"),
    ("8-bit map", 8, False, "ppm"),
    ("8-bit grey", 8, True, "pgm"),
    ("24-bit", 24, False, "ppm"),
    ("32-bit", 32, False, "ppm"),
]
# --colors N without --depth, on pictures of that many colours: name, the
# depth it writes, the colours (black and white: the 1-bit form).
COLOURS_KINDS = [
    ("--colors, 1 colour", 8, 1),
    ("--colors, 2 colours", 8, 2),
    ("--colors, black and white", 1, 0),
    ("--colors, 16 colours", 8, 16),
    ("--colors, 256 colours", 8, 256),
]


def cases():
    kinds = [(name, depth, grey, kind, None) for name, depth, grey, kind in KINDS] + \
        [(name, depth, False, "pbm" if depth == 1 else "ppm", count) for name, depth, count in COLOURS_KINDS]
    for name, depth, grey, kind, count in kinds:
        for width in (37, 38):
            for height in (1, 23):
                for noisy in (False, True):
                    for run_length in (False, True):
                        yield dict(kind=name, depth=depth, grey=grey, source=kind, width=width, height=height,
                                   noisy=noisy, rle=run_length, colours=count)


def case_name(c):
    return "%s %dx%d %s %s" % (c["kind"], c["width"], c["height"], "noisy" if c["noisy"] else "flat",
                               "run-length" if c["rle"] else "plain")


# A reader's own fault: which files it hits, what it does, and how the
# evidence is made (another program's file of the same picture).
def odd_rows(c):
    return (c["width"] * c["depth"] + 7) // 8 % 2 == 1


FAULTS = [
    dict(reader="ImageMagick", what="reads run-length 24- and 32-bit rows as red first",
         hits=lambda c: c["rle"] and c["depth"] >= 24),
    dict(reader="GraphicsMagick", what="reads run-length 24- and 32-bit rows as red first",
         hits=lambda c: c["rle"] and c["depth"] >= 24),
    dict(reader="netpbm", what="reads no 4-bit file", hits=lambda c: c["depth"] == 4),
    dict(reader="ImageMagick", what="reads no 4-bit file", hits=lambda c: c["depth"] == 4),
    dict(reader="GraphicsMagick", what="reads no 4-bit file", hits=lambda c: c["depth"] == 4),
    dict(reader="ImageMagick", what="loses the padding of run-length 8-bit rows of odd length",
         hits=lambda c: c["rle"] and c["depth"] == 8 and odd_rows(c) and c["height"] > 1),
    dict(reader="Pillow", what="loses the padding of run-length rows of odd length",
         hits=lambda c: c["rle"] and odd_rows(c) and c["height"] > 1),
    dict(reader="Pillow", what="takes the padding byte of a 32-bit pixel last, not first",
         hits=lambda c: c["depth"] == 32),
]


def run_reader(reader, path, work):
    out = path + "." + reader + ".ppm"
    command = READERS[reader](path, out)
    with open(out + ".stdout", "wb") as stdout:
        result = subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE, timeout=60)
    produced = out + ".stdout" if reader == "netpbm" else out
    if result.returncode != 0 or not os.path.exists(produced):
        return "refused", result.stderr.decode("utf-8", "replace").strip()[:200]
    with open(produced, "rb") as f:
        data = f.read()
    try:
        image = read_netpbm(data)
    except (ValueError, IndexError):
        image = None
    return ("read", image) if image else ("refused", "no picture")


def verdict(reader, path, expected, work):
    state, got = run_reader(reader, path, work)
    if state == "refused":
        return "refused", got
    return ("right", "") if got[2] == expected[2] and got[:2] == expected[:2] else ("misread", "")


def make_case(c, rastool, work, module_bytes):
    name = case_name(c).replace(" ", "_")
    rows = pixels_of(c["width"], c["height"], c["depth"], c["grey"], c["noisy"], zlib.crc32(name.encode()),
                     c["colours"])
    source = os.path.join(work, name + ".source." + c["source"])
    with open(source, "wb") as f:
        if c["source"] == "ras":  # a map of black, then white: rastool writes white 0, black 1, no map
            f.write(hand_laid(rows, c["width"], c["height"], 1, [(0, 0, 0), (255, 255, 255)], False))
        else:
            f.write(netpbm_bytes(rows, c["width"], c["height"], c["source"]))
    written = os.path.join(work, name + ".ras")
    command = [rastool, "convert", source, written]
    if c["colours"] is not None:
        command += ["--colors", str(max(2, c["colours"]))]
    elif c["depth"] != 8 or not c["grey"]:
        command += ["--depth", str(c["depth"])]
    if c["rle"]:
        command.append("--rle")
    if module_bytes:
        command.append("--module-bytes")
    subprocess.run(command, check=True, stderr=subprocess.PIPE)
    expected = (c["width"], c["height"], bytes(v for row in rows for p in row for v in p))
    return rows, source, written, expected


def evidence_file(c, rows, source, work):
    """The same picture written by another program, or laid out by hand."""
    path = source + ".other.ras"
    if c["source"] == "ras":
        pbm = source + ".pbm"
        with open(pbm, "wb") as f:
            f.write(netpbm_bytes(rows, c["width"], c["height"], "pbm"))
        source = pbm
    if c["depth"] in (4, 24, 32):
        with open(path, "wb") as f:
            f.write(hand_laid(rows, c["width"], c["height"], c["depth"], palette_of(c["depth"], c["grey"]), c["rle"]))
        return path, "laid out by hand"
    with open(path, "wb") as out:
        subprocess.run(["pnmtorast", "-rle" if c["rle"] else "-standard", source], stdout=out,
                       stderr=subprocess.DEVNULL, check=True)
    return path, "pnmtorast"


def run_case(c, rastool, work, module_bytes):
    rows, source, written, expected = make_case(c, rastool, work, module_bytes)
    results = {}
    for reader in READERS:
        state, detail = verdict(reader, written, expected, work)
        fault = next((f for f in FAULTS if f["reader"] == reader and f["hits"](c)), None)
        evidence = None
        if state != "right" and fault is not None:
            other, maker = evidence_file(c, rows, source, work)
            other_state, _ = verdict(reader, other, expected, work)
            evidence = (other_state, maker)
        results[reader] = (state, detail, fault, evidence)
    return c, results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rastool", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--module-bytes", action="store_true")
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    all_cases = list(cases())
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(16, os.cpu_count() or 2)) as pool:
        outcomes = list(pool.map(lambda c: run_case(c, args.rastool, args.work, args.module_bytes), all_cases))

    counts = {r: {"right": 0, "misread": 0, "refused": 0} for r in READERS}
    faults_seen = {}
    problems = []
    for c, results in outcomes:
        for reader, (state, detail, fault, evidence) in results.items():
            counts[reader][state] += 1
            if state == "right":
                continue
            line = "%s, %s: %s%s" % (case_name(c), reader, state, (" (" + detail + ")") if detail else "")
            if fault is None:
                problems.append(line + ": no fault of the reader's explains it")
            elif evidence[0] == "right":
                problems.append(line + ": said to be the reader's fault (%s), but it reads the same picture "
                                "written by %s right" % (fault["what"], evidence[1]))
            else:
                key = (reader, fault["what"])
                faults_seen.setdefault(key, []).append("%s (%s's file: %s)" % (case_name(c), evidence[1],
                                                                                evidence[0]))
    print("%d files, %s" % (len(all_cases), "as the module wrote them" if args.module_bytes else "as rastool writes them"))
    print("%-15s %6s %8s %8s" % ("reader", "right", "misread", "refused"))
    for reader, n in counts.items():
        print("%-15s %6d %8d %8d" % (reader, n["right"], n["misread"], n["refused"]))
    # Which readers take which files: per kind and variant, the files each reads right.
    table = {}
    for c, results in outcomes:
        key = (c["kind"], "run-length" if c["rle"] else "plain")
        for reader, (state, _, _, _) in results.items():
            cell = table.setdefault(key, {}).setdefault(reader, {"right": 0, "misread": 0, "refused": 0})
            cell[state] += 1
    print("| file | " + " | ".join(READERS) + " |")
    print("|---|" + "---|" * len(READERS))
    for key, cells in table.items():
        texts = []
        for reader in READERS:
            n = cells[reader]
            total = sum(n.values())
            if n["right"] == total:
                texts.append("all %d right" % total)
            else:
                texts.append(", ".join("%d %s" % (v, k) for k, v in n.items() if v))
        print("| %s %s | %s |" % (key[0], key[1], " | ".join(texts)))
    for (reader, what), hit in sorted(faults_seen.items()):
        print("%s %s: %d files, and the same pictures by another writer too, e.g. %s" % (reader, what, len(hit),
                                                                                        hit[0]))
    for line in problems:
        print("PROBLEM: " + line)
    if args.report:
        return 0
    print("%d passed, %d failed" % (len(all_cases) * len(READERS) - len(problems), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
