#!/usr/bin/env python3
"""`info`, `info --check`, `info --json`, `info --check --json` and `convert`
give one verdict on every file.

Each kind of file (whole, damaged in each way rastool knows, not a picture),
and every file of the module's fuzz corpus, goes through the four forms of
`rastool info FILE` and `rastool convert FILE OUT` for each output format.
They agree when `info --check` exits 0 exactly when `convert` exits 0 and
says nothing, and when what `info --check` says of the file (on standard
error) is what `convert` says; when `info --check --json` exits and says the
same as `info --check`, its `warnings` are the warnings said; when each JSON
object's verdict and damage are the state its line ends with, the line the
same with and without --check; and when a verdict of whole or trailing bytes
goes with a file convert takes. The kinds of the table also say what convert
must do: take the file silently, warn, or refuse it, with a text of the
message.

    rastool_verdict_test.py --rastool PATH [--emulator wine] --work FOLDER [--corpus FOLDER]
    rastool_verdict_test.py ... --report     # counts the disagreements, fails on none
"""
import json
import os
import re
import struct
import subprocess
import tempfile
import unittest
import zlib

import cli_table
from cli_table import command, fresh_folder

ARGS = None
MAGIC = 0x59A66A95
OUTPUTS = ["out.ppm", "out.png", "out.ras"]


def raster(width, height, depth, ras_type=1, map_type=0, map_bytes=b"", pixels=None, fields=None):
    """A Sun Raster file; fields overrides header fields by name with full 32-bit values."""
    unpadded = {1: (width + 7) // 8, 4: (width + 1) // 2, 8: width, 24: 3 * width, 32: 4 * width}.get(depth, width)
    padded = (unpadded + 1) // 2 * 2
    if pixels is None:
        pixels = bytes((x * 7 + y * 13) & 0xFF for y in range(height) for x in range(padded))
    values = {"width": width, "height": height, "depth": depth, "length": len(pixels), "type": ras_type,
              "maptype": map_type, "maplength": len(map_bytes)}
    values.update(fields or {})
    order = ["width", "height", "depth", "length", "type", "maptype", "maplength"]
    return struct.pack(">8I", MAGIC, *[values[k] for k in order]) + map_bytes + pixels


def png(width, height, damage_crc=False):
    def chunk(kind, data):
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc ^ (1 if damage_crc else 0))
    raw = b"".join(b"\0" + bytes((x * 9 + y * 4 + c * 50) & 0xFF for x in range(width) for c in range(3))
                   for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


GREY_MAP = bytes(range(256)) * 3
FOUR_MAP = bytes([0, 80, 160, 255]) * 3
PLAIN = raster(30, 20, 8, map_type=1, map_bytes=GREY_MAP)
RLE = raster(30, 20, 8, ras_type=2, pixels=b"\x80\xff\x07\x80\xff\x09\x80\x57\x05")  # 600 bytes: 256 + 256 + 88
PPM = b"P6\n7 5\n255\n" + bytes(range(105))

# name, bytes, what convert does: "takes", "warns" or "refuses", and a text of its message.
KINDS = [
    ("whole plain", PLAIN, "takes", ""),
    ("whole run-length", RLE, "takes", ""),
    ("trailing bytes, plain", PLAIN + b"\0\0\0", "warns", "3 bytes follow the picture's rows"),
    ("trailing bytes, run-length", RLE + b"\x01\x02", "warns", "2 bytes follow the token that completes the picture"),
    ("plain, cut", PLAIN[:len(PLAIN) - 45], "refuses", "are missing (--partial converts it anyway"),
    ("run-length, cut", RLE[:-2], "refuses", "the run-length stream ends"),
    ("plain, rows exactly unpadded", raster(5, 3, 8, pixels=bytes(15)), "refuses",
     "without the padding byte every writer puts after each row"),
    ("ras_width above 65535", raster(4464, 1, 8, fields={"width": 70000}), "refuses", "ras_width is 70000"),
    ("ras_height above 65535", raster(2, 1, 8, fields={"height": 65537}), "refuses", "ras_height is 65537"),
    ("ras_depth above 65535", raster(2, 1, 8, fields={"depth": 65544}), "refuses", "ras_depth is 65544"),
    ("ras_maptype above 65535", raster(2, 1, 8, fields={"maptype": 65536}), "refuses", "ras_maptype is 65536"),
    ("ras_maplength above 65535", raster(2, 1, 8, fields={"maplength": 65536}), "refuses",
     "ras_maplength is 65536"),
    ("ras_type 4", raster(4, 2, 8, ras_type=4), "refuses", "ras_type 4 (RT_FORMAT_TIFF"),
    ("ras_type 5", raster(4, 2, 8, ras_type=5), "refuses", "ras_type 5 (RT_FORMAT_IFF"),
    ("ras_type 6", raster(4, 2, 8, ras_type=6), "refuses", "ras_type 6 is not a Sun Raster type"),
    ("ras_type 0xFFFF", raster(4, 2, 8, ras_type=0xFFFF), "refuses", "ras_type 65535 is not a Sun Raster type"),
    ("width 0", raster(0, 5, 8, pixels=b""), "refuses", "the picture is 0 x 5: no pixels"),
    ("height 0", raster(5, 0, 8, pixels=b""), "refuses", "the picture is 5 x 0: no pixels"),
    ("indices past the colour map", raster(4, 2, 8, map_type=1, map_bytes=FOUR_MAP,
                                           pixels=bytes([0, 1, 2, 3, 4, 9, 3, 200])), "warns",
     "3 pixels have indices past the colour map's 4 entries, shown black"),
    ("colour map not a multiple of 3", raster(4, 2, 8, map_type=1, map_bytes=FOUR_MAP + b"\0", pixels=bytes(8)),
     "warns", "the colour map is 13 bytes, not a multiple of 3"),
    ("raw colour map", raster(4, 2, 8, map_type=2, map_bytes=bytes(6), pixels=bytes(8)), "warns",
     "ras_maptype 2 (RMT_RAW"),
    ("run-length stream ending between tokens", raster(30, 20, 8, ras_type=2, pixels=b"\x80\xff\x07"), "refuses",
     "the run-length stream ends after 3 bytes"),
    ("cut, its type refused too", raster(4, 2, 8, ras_type=6, pixels=bytes(3)), "refuses",
     "ras_type 6 is not a Sun Raster type"),
    ("trailing bytes and a colour map not a multiple of 3",
     raster(4, 2, 8, map_type=1, map_bytes=FOUR_MAP + b"\0", pixels=bytes(9)), "warns",
     "the colour map is 13 bytes, not a multiple of 3"),
    ("run-length, trailing bytes and indices past the colour map",
     raster(4, 2, 8, ras_type=2, map_type=1, map_bytes=FOUR_MAP, pixels=bytes([0, 1, 2, 3, 4, 9, 3, 200, 7])),
     "warns", "1 byte follows the token that completes the picture"),
    ("colour map longer than the file", raster(4, 2, 8, map_type=1, pixels=bytes(8), fields={"maplength": 600}),
     "refuses", "the file ends inside its header or colour map"),
    ("cut inside the header", PLAIN[:20], "refuses", ""),
    ("cut inside the colour map", PLAIN[:100], "refuses", ""),
    ("depth 16", raster(4, 2, 16, pixels=bytes(16)), "refuses", "depth 16"),
    ("colour map of 771 bytes", raster(4, 2, 8, map_type=1, map_bytes=bytes(771), pixels=bytes(8)), "refuses",
     "more than the 768"),
    ("whole PPM", PPM, "takes", ""),
    ("cut PPM", PPM[:60], "refuses", "the file ends before its last row"),
    ("whole PNG", png(6, 4), "takes", ""),
    ("PNG with a damaged CRC", png(6, 4, damage_crc=True), "refuses", "CRC error"),
]


def run(folder, arguments):
    """(exit status, standard error, standard output), through files: a
    wineserver that a run starts inherits a pipe and holds it open."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(command(arguments), cwd=folder, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                timeout=120, env=dict(os.environ, WINEDEBUG="-all")).returncode
        out.seek(0)
        err.seek(0)
        return (status, err.read().decode("utf-8", "replace").replace("\r\n", "\n"),
                out.read().decode("utf-8", "replace").replace("\r\n", "\n"))


# The forms of info, each run on the file alone.
FORMS = {"info": ["info"], "check": ["info", "--check"], "json": ["info", "--json"],
         "check json": ["info", "--check", "--json"]}


def verdicts(folder, name, data):
    """(status, standard error, standard output) of each form of info, by
    form; and per output (status, what convert said)."""
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    said = {form: run(folder, arguments + [name]) for form, arguments in FORMS.items()}
    converted = {}
    for out in OUTPUTS:
        converted[out] = run(folder, ["convert", name, out])[:2]
        if os.path.exists(os.path.join(folder, out)):
            os.remove(os.path.join(folder, out))
    os.remove(path)
    return said, converted


def words(said):
    """A message without the file's name, and without how far the PNG decoder
    had read (it reads ahead by as much as its caller's buffer)."""
    return re.sub(r" \(found by byte \d+\)", "", said.split(": ", 2)[-1].strip())


def disagreements(checked, converted, messages=True):
    """What is wrong between the two commands' verdicts: a list of texts. What
    convert says of the file must be said by info --check too: on standard
    error in the same lines, or (PNG) in the file's line."""
    wrong = []
    for out, (status, said) in converted.items():
        silent = status == 0 and said == ""
        if (checked[0] == 0) != silent:
            wrong.append("info --check exits %d, convert to %s exits %d saying %r" % (checked[0], out, status, said))
        elif messages and not silent and words(said) != words(checked[1]) and words(said) not in checked[2]:
            wrong.append("convert to %s says %r, info --check %r" % (out, said, checked[1] + checked[2]))
    return wrong


def warnings_said(said):
    """The warnings of a message on standard error, without the file's name."""
    return [line.split(": ", 3)[-1] for line in said.splitlines() if line.startswith("rastool: warning: ")]


def state_of(line_json):
    """The state an info line ends with, from its JSON object: "whole", or
    "truncated: what is wrong"."""
    return line_json["verdict"] + ("" if line_json["damage"] is None else ": " + line_json["damage"])


def forms_disagree(said, converted):
    """What is wrong between the forms of info, and between their verdicts
    and convert's: a list of texts (with the commands' own disagreements)."""
    wrong = disagreements(said["check"], converted)
    if said["check"][:2] != said["check json"][:2]:
        wrong.append("info --check says %r, info --check --json %r" % (said["check"][:2], said["check json"][:2]))
    for plain, form in (("info", "json"), ("check", "check json")):
        status, err, out = said[form]
        try:
            objects = [json.loads(line) for line in out.splitlines()]
        except ValueError:
            wrong.append("info %s printed %r, not JSON" % (form, out))
            continue
        if len(objects) != 1:
            wrong.append("info %s printed %d objects" % (form, len(objects)))
            continue
        found = objects[0]
        if "error" in found:
            if status != 2 or not err.rstrip("\n").endswith(": " + found["error"]) or said[plain][:2] != (status, err):
                wrong.append("info %s: error %r, exit %d saying %r; info %r" % (form, found["error"], status, err,
                                                                                said[plain][:2]))
            continue
        line = said[plain][2].rstrip("\n")
        if found["format"] in ("sunraster", "png") and not line.endswith("; " + state_of(found)) and (
                found["format"] == "sunraster" or form == "check json"):
            wrong.append("info %s ends %r, the JSON's state is %r" % (plain, line[-80:], state_of(found)))
        if form == "check json" and found["warnings"] != warnings_said(err):
            wrong.append("info --check --json: warnings %r, said %r" % (found["warnings"], warnings_said(err)))
        if form == "json" and not set(found["warnings"]) <= set(warnings_said(said["check"][1])):
            wrong.append("info --json warns of %r, info --check %r" % (found["warnings"], said["check"][1]))
        takes = all(status == 0 for status, _ in converted.values())
        if found["format"] in ("sunraster", "png") and (found["verdict"] in ("whole", "trailing bytes")) != takes:
            wrong.append("info %s: verdict %r, convert %r" % (form, found["verdict"], converted))
    if said["info"][2].startswith(said["check"][2].split(": ")[0] + ": Sun Raster") and said["info"][2] != \
            said["check"][2]:
        wrong.append("info says %r, info --check %r" % (said["info"][2], said["check"][2]))
    return wrong


def corpus_files():
    if not ARGS.corpus:
        return []
    return sorted(os.path.join(ARGS.corpus, name) for name in os.listdir(ARGS.corpus))


class OneVerdict(unittest.TestCase):
    def setUp(self):
        self.folder = fresh_folder(self.id().split(".")[-1])

    def test_every_kind(self):
        for number, (kind, data, does, text) in enumerate(KINDS):
            with self.subTest(kind):
                said, converted = verdicts(self.folder, "f%02d" % number, data)
                self.assertEqual(forms_disagree(said, converted), [])
                for out, (status, said) in converted.items():
                    if does == "takes":
                        self.assertEqual((status, said), (0, ""), out)
                    elif does == "warns":
                        self.assertEqual(status, 0, out + ": " + said)
                        self.assertIn("rastool: warning: f%02d: " % number, said)
                    else:
                        self.assertEqual(status, 2, out + ": " + said)
                        self.assertNotIn("warning", said)
                    self.assertIn(text, said)
                    self.assertFalse(os.path.exists(os.path.join(self.folder, out)) and does == "refuses")

    def test_the_fuzz_corpus(self):
        files = corpus_files()
        if not files:
            self.skipTest("no corpus given")
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            with self.subTest(os.path.basename(path)):
                said, converted = verdicts(self.folder, "c-" + os.path.basename(path), data)
                self.assertEqual(forms_disagree(said, converted), [])


def report():
    """Disagreements of the exit statuses alone (what an older rastool can be held to)."""
    folder = fresh_folder("report")
    for title, files in (("kinds", [(kind, data) for kind, data, _, _ in KINDS]),
                         ("corpus", [(os.path.basename(p), open(p, "rb").read()) for p in corpus_files()])):
        differing = 0
        for number, (name, data) in enumerate(files):
            said, converted = verdicts(folder, "r%03d" % number, data)
            wrong = disagreements(said["check"], converted, messages=False)
            if wrong:
                differing += 1
                print("%s: %s" % (name, "; ".join(wrong)))
        print("%s: %d of %d files judged differently" % (title, differing, len(files)))


if __name__ == "__main__":
    cli_table.main(globals(), extra=[("--corpus", "")], report=report)
