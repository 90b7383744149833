#!/usr/bin/env python3
"""rastool's PNG colour and text chunks (gAMA, cHRM, sRGB, iCCP, tEXt, zTXt,
iTXt) as a user converts files that carry them.

    rastool_png_chunks_test.py --rastool PATH [--emulator wine] --work FOLDER

PNG to PNG keeps each chunk's bytes: the output's chunks are read back, the
colour ones found after IHDR and before PLTE and IDAT, the text ones on the
side of the image data they came from, every CRC right, whatever type the
writer chooses for the pixels (palette, RGB, grey), and with --grey, --mono
and --colors; but an iCCP is dropped with a warning when the output is grey
and the source colour (RGB or palette), or the reverse, as PNG allows a grey
profile only in a grey file and an RGB one only in a colour file; pngcheck
(when installed) finds each output valid. To PPM and to Sun Raster the chunks
are dropped with one warning naming them, and nothing is said under --quiet.
`info` names them (text ones with their keyword, from Latin-1 into UTF-8):
those before the image data, and with --check and --json every one. Runs the
same under wine.
"""
import json
import os
import shutil
import struct
import subprocess
import unittest
import zlib

import cli_table
from cli_table import fresh_folder, run_said as run

ARGS = None
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def chunks_of(data):
    """(type, data) of every chunk, each CRC checked."""
    assert data[:8] == SIGNATURE, "no PNG signature"
    found, at = [], 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + body), "CRC of %r" % kind
        found.append((kind, body))
        at += 12 + length
    return found


# Each of the seven, with bytes no writer would make up: rastool must copy them.
ICCP = chunk(b"iCCP", b"made up\0\0" + zlib.compress(b"a profile's bytes " * 20, 9))
SRGB = chunk(b"sRGB", b"\x01")
GAMA = chunk(b"gAMA", struct.pack(">I", 45455))
CHRM = chunk(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))
TEXT = chunk(b"tEXt", b"Title\0A picture with every chunk")
ZTXT = chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"compressed words " * 10))
ITXT = chunk(b"iTXt", "Author\0\0\0fr\0Auteur\0Zoë".encode("utf-8"))
BEFORE = ICCP + SRGB + GAMA + CHRM + TEXT + ZTXT  # after IHDR, before the image data
AFTER = ITXT  # after the image data
KEPT = [b"iCCP", b"sRGB", b"gAMA", b"cHRM", b"tEXt", b"zTXt", b"iTXt"]
COLOUR = KEPT[:4]


def png(width, height, colour_type, rows, before=BEFORE, after=AFTER):
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    return (SIGNATURE + chunk(b"IHDR", header) + before + chunk(b"IDAT", zlib.compress(raw)) + after +
            chunk(b"IEND", b""))


# RGB pictures rastool writes as a palette file (three colours) and as RGB
# (400), grey ones it writes as a palette (ten levels unevenly spaced) and as
# grey (every level), and colour ones whose pixels are all grey (RGB, and a
# palette of four even steps, written as 2-bit grey).
FEW = png(4, 2, 2, [bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0])] * 2)
MANY = png(20, 20, 2, [bytes(v for x in range(20) for v in (12 * x, 12 * y, x * y & 255)) for y in range(20)])
GREY = png(8, 3, 0, [bytes(range(y, y + 8)) for y in range(3)])
EVERY_GREY = png(16, 16, 0, [bytes(range(16 * y, 16 * y + 16)) for y in range(16)])
GREY_RGB = png(8, 3, 2, [bytes(v for x in range(8) for v in [30 * x + y] * 3) for y in range(3)])
GREY_PLTE = chunk(b"PLTE", bytes(v for level in (0, 85, 170, 255) for v in [level] * 3))
GREY_PALETTE = png(6, 2, 3, [bytes([0, 1, 2, 3, 1, 0])] * 2, before=BEFORE + GREY_PLTE)
# (name, source, options, the palette chunk wanted, iCCP's fate: kept, or
# dropped as a profile for grey or for colour)
PICTURES = [
    ("palette", FEW, [], b"PLTE", "kept"),
    ("RGB", MANY, [], None, "kept"),
    ("grey", EVERY_GREY, [], None, "kept"),
    ("grey as palette", GREY, [], b"PLTE", "grey"),
    ("grey as 3 colours", EVERY_GREY, ["--colors", "3"], b"PLTE", "grey"),
    ("RGB of greys", GREY_RGB, [], None, "colour"),
    ("palette of greys", GREY_PALETTE, [], None, "colour"),
    ("RGB --grey", MANY, ["--grey"], None, "colour"),
    ("RGB --mono", MANY, ["--mono"], None, "colour"),
    ("RGB --colors 4", MANY, ["--colors", "4"], b"PLTE", "kept"),
]
WARNING = "colour and text chunks dropped (iCCP, sRGB, gAMA, cHRM, tEXt, zTXt, iTXt: %s has no place for them)"
PROFILE_DROPPED = {
    "grey": "rastool: warning: out.png: colour and text chunks dropped (iCCP: its profile is for grey and this PNG is "
            "written in colour, which PNG allows only an RGB profile)\n",
    "colour": "rastool: warning: out.png: colour and text chunks dropped (iCCP: its profile is for colour and this PNG "
              "is written grey, which PNG allows only a grey profile)\n",
    "kept": "",
}


class Chunks(unittest.TestCase):
    def convert(self, folder, source, out, *options):
        with open(os.path.join(folder, "in.png"), "wb") as f:
            f.write(source)
        status, said = run(folder, ["convert"] + list(options) + ["in.png", out])
        self.assertEqual(status, 0, said)
        with open(os.path.join(folder, out), "rb") as f:
            return f.read(), said

    def test_png_to_png_keeps_every_chunk_in_its_place(self):
        source_chunks = dict(chunks_of(FEW))
        for name, source, options, palette, profile in PICTURES:
            with self.subTest(name):
                folder = fresh_folder("png-" + name.replace(" ", "-"))
                written, said = self.convert(folder, source, "out.png", *options)
                self.assertEqual(said, PROFILE_DROPPED[profile])
                self.assertEqual(self.convert(folder, source, "quiet.png", "--quiet", *options), (written, ""))
                found = chunks_of(written)
                kinds = [kind for kind, _ in found]
                self.assertEqual(kinds[0], b"IHDR")
                self.assertEqual(kinds[-1], b"IEND")
                self.assertEqual(b"PLTE" in kinds, palette is not None)
                written_grey = written[25] == 0  # IHDR's colour type
                self.assertEqual(written_grey, profile == "colour" or (profile == "kept" and source[25] == 0))
                first_data = kinds.index(b"IDAT")
                first_pixels = kinds.index(palette) if palette else first_data
                for kind in KEPT:
                    if kind == b"iCCP" and profile != "kept":
                        self.assertNotIn(kind, kinds)
                        continue
                    self.assertEqual(kinds.count(kind), 1, kind)
                    self.assertEqual(dict(found)[kind], source_chunks[kind], kind)
                    place = kinds.index(kind)
                    if kind in COLOUR:
                        self.assertLess(place, first_pixels, kind)
                    elif kind == b"iTXt":
                        self.assertGreater(place, first_data, kind)
                    else:
                        self.assertLess(place, first_data, kind)

    def test_outputs_pass_pngcheck(self):
        # pngcheck holds sRGB and iCCP together an error: sources without sRGB.
        if shutil.which("pngcheck") is None:
            self.skipTest("pngcheck is not installed")
        for name, source, options, _, _ in PICTURES:
            with self.subTest(name):
                source = source.replace(SRGB, b"")
                folder = fresh_folder("pngcheck-" + name.replace(" ", "-"))
                self.convert(folder, source, "out.png", *options)
                checked = subprocess.run(["pngcheck", os.path.join(folder, "out.png")], capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_info_names_the_chunks(self):
        folder = fresh_folder("info")
        latin = chunk(b"tEXt", b"Caf\xe9\x01\0words")  # a keyword with e acute and a control byte
        files = {"every.png": FEW, "none.png": png(8, 3, 0, [bytes(8)] * 3, b"", b""),
                 "latin.png": png(2, 1, 0, [bytes(2)], before=GAMA, after=latin)}
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        before = 'iCCP, sRGB, gAMA, cHRM, tEXt "Title", zTXt "Comment"'
        every = before + ', iTXt "Author"'
        cases = [
            (["info", "every.png"], "file %d bytes, chunks before the image data: %s\n" % (len(FEW), before)),
            (["info", "--check", "every.png"], "file %d bytes, chunks: %s; whole\n" % (len(FEW), every)),
            (["info", "-v", "every.png"], "\n  chunks         %s (before the image data)\n" % before),
            (["info", "-v", "--check", "every.png"], "\n  chunks         %s\n" % every),
            (["info", "--check", "latin.png"], 'chunks: gAMA, tEXt "Caf\u00e9?"; whole\n'),
            (["info", "--check", "none.png"], "deflate, file %d bytes; whole\n" % len(files["none.png"])),
            (["info", "-v", "none.png"], "\n  chunks         none (before the image data)\n"),
        ]
        for arguments, wanted in cases:
            with self.subTest(" ".join(arguments)):
                status, said = run(folder, arguments)
                self.assertEqual(status, 0, said)
                self.assertIn(wanted, said)
        status, said = run(folder, ["info", "--json", "every.png", "latin.png", "none.png"])
        self.assertEqual(status, 0, said)
        found = [json.loads(line)["chunks"] for line in said.splitlines()]
        self.assertEqual(found, [
            [{"type": "iCCP"}, {"type": "sRGB"}, {"type": "gAMA"}, {"type": "cHRM"},
             {"type": "tEXt", "keyword": "Title"}, {"type": "zTXt", "keyword": "Comment"},
             {"type": "iTXt", "keyword": "Author"}],
            [{"type": "gAMA"}, {"type": "tEXt", "keyword": "Caf\u00e9?"}],
            [],
        ])

    def test_second_colour_chunk_is_not_written(self):
        # PNG allows one gAMA: the first one is the file's.
        second = chunk(b"gAMA", struct.pack(">I", 100000))
        written, _ = self.convert(fresh_folder("two-gama"), png(8, 3, 0, [bytes(8)] * 3, before=GAMA + second),
                                  "out.png")
        self.assertEqual([body for kind, body in chunks_of(written) if kind == b"gAMA"], [struct.pack(">I", 45455)])

    def test_png_without_them_gets_none(self):
        written, said = self.convert(fresh_folder("none"), png(8, 3, 0, [bytes(8)] * 3, b"", b""), "out.ppm")
        self.assertEqual(said, "")
        written, said = self.convert(fresh_folder("none-png"), png(8, 3, 0, [bytes(8)] * 3, b"", b""), "out.png")
        self.assertEqual([kind for kind, _ in chunks_of(written)], [b"IHDR", b"IDAT", b"IEND"])

    def test_other_formats_drop_them_with_one_warning(self):
        for out, format_name in [("out.ppm", "PPM"), ("out.pgm", "PGM"), ("out.ras", "Sun Raster")]:
            with self.subTest(out):
                folder = fresh_folder("drop-" + out)
                _, said = self.convert(folder, FEW, out)
                self.assertEqual(said, "rastool: warning: in.png: " + WARNING % format_name + "\n")
                _, said = self.convert(folder, FEW, out, "--quiet")
                self.assertEqual(said, "")

    def test_the_warning_joins_the_alpha_one(self):
        # An RGBA file whose pixel is not opaque: both things dropped, one line.
        header = struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0)
        source = (SIGNATURE + chunk(b"IHDR", header) + GAMA + chunk(b"IDAT", zlib.compress(b"\0\1\2\3\x80")) +
                  chunk(b"IEND", b""))
        _, said = self.convert(fresh_folder("alpha"), source, "out.ppm")
        self.assertEqual(said, "rastool: warning: in.png: transparency dropped (PPM has no alpha channel); colour "
                         "and text chunks dropped (gAMA: PPM has no place for them)\n")


if __name__ == "__main__":
    cli_table.main(globals())
