#!/usr/bin/env bash
# Makes the seed corpus of rastool's reader targets (netpbm_reader,
# png_reader, raster_check) in fuzz/corpus/: small files of netpbm's own
# tools (pbmmake, pgmramp, ppmpat, pnmtopng, pnmtorast) in each of their
# forms, and the hostile inputs that once cost rastool its memory, its time or
# its output, made by hand below (each named after what it holds):
#
#   bash fuzz/make_reader_corpus.sh
set -euo pipefail
cd "$(dirname "$0")/.."

out=fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in netpbm_reader png_reader raster_check; do
  rm -rf "${out:?}/$target"
  mkdir -p "$out/$target"
done

# ---- pictures of netpbm's tools
pbmmake -g 13 5 >"$work/g.pbm"
pgmramp -lr 9 4 >"$work/r.pgm"
ppmpat -randomseed=1 -gingham2 7 3 >"$work/p.ppm"
pamtopnm -plain "$work/g.pbm" >"$out/netpbm_reader/plain.pbm"
pamtopnm -plain "$work/r.pgm" >"$out/netpbm_reader/plain.pgm"
pamtopnm -plain "$work/p.ppm" >"$out/netpbm_reader/plain.ppm"
cp "$work/g.pbm" "$out/netpbm_reader/binary.pbm"
cp "$work/r.pgm" "$out/netpbm_reader/binary.pgm"
cp "$work/p.ppm" "$out/netpbm_reader/binary.ppm"
pamdepth 1000 "$work/p.ppm" >"$out/netpbm_reader/deep.ppm"
pamtopam <"$work/p.ppm" >"$out/netpbm_reader/rgb.pam"
pamtopam <"$work/r.pgm" >"$out/netpbm_reader/grey.pam"
pamtopam <"$work/g.pbm" >"$out/netpbm_reader/blackandwhite.pam"

for picture in g.pbm r.pgm p.ppm; do
  name=${picture%.*}
  pnmtopng "$work/$picture" >"$out/png_reader/$name.png"
  pnmtopng -interlace "$work/$picture" >"$out/png_reader/$name-interlaced.png"
  pnmtorast -standard "$work/$picture" >"$out/raster_check/$name-plain.ras" 2>/dev/null
  pnmtorast -rle "$work/$picture" >"$out/raster_check/$name-rle.ras" 2>/dev/null
done
pamdepth 65535 "$work/p.ppm" | pnmtopng >"$out/png_reader/deep.png"
pnmtopng -alpha <(pgmramp -lr 7 3) "$work/p.ppm" >"$out/png_reader/alpha.png" 2>/dev/null || true

# ---- hostile inputs
python3 - "$out" <<'PY'
import struct, sys, zlib
out = sys.argv[1]

def save(target, name, data):
    open(f"{out}/{target}/{name}", "wb").write(data)

# netpbm: sizes that hold no pixels, and a height no file of 16 bytes holds.
save("netpbm_reader", "plain-width-0-height-2147483647", b"P1 0 2147483647\n")
save("netpbm_reader", "binary-width-0", b"P5 0 7 255\n")
save("netpbm_reader", "plain-height-0", b"P2 7 0 255\n")
save("netpbm_reader", "pam-without-width", b"P7\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR\nab")
save("netpbm_reader", "pam-without-height", b"P7\nWIDTH 2\nDEPTH 1\nMAXVAL 255\nENDHDR\nab")
save("netpbm_reader", "binary-huge-in-16-bytes", b"P6 65535 65535 255\n")

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

def png(width, height, depth, colour, interlace, rows, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))

# Colour types and depths the tools above did not make: 16-bit grey, 8-bit
# RGB, 16-bit RGB with alpha, interlaced grey with alpha.
save("png_reader", "grey-16", png(3, 2, 16, 0, 0, b"".join(b"\0" + bytes(range(y, y + 6)) for y in range(2))))
save("png_reader", "rgb-8", png(3, 2, 8, 2, 0, b"".join(b"\1" + bytes(range(y, y + 9)) for y in range(2))))
save("png_reader", "rgba-16", png(2, 2, 16, 6, 0, b"".join(b"\2" + bytes(range(y, y + 16)) for y in range(2))))
save("png_reader", "grey-alpha-interlaced", png(3, 3, 8, 4, 1, bytes(30)))
# An IHDR that claims 2^31 - 1 pixels a row in 68 bytes or so.
save("png_reader", "huge-ihdr", png(0x7FFFFFFF, 1, 8, 2, 0, b"\0" * 16))
save("png_reader", "huge-ihdr-height", png(1, 0x7FFFFFFF, 8, 0, 0, b"\0" * 16))
# One row of 650,000,000 RGB pixels: 1.95 GB of picture, inside the limits of
# the width alone.
save("png_reader", "wide-ihdr-1.95-gb", png(650000000, 1, 8, 2, 0, b"\0" * 16))
# A palette of two colours and indices up to 255, interlaced and not: the
# pixels past PLTE have no colour (stb_image, rastool's reader before
# libpng, gave them bytes of its stack).
plte = chunk(b"PLTE", bytes([255, 0, 0, 0, 0, 255]))
rows = b"".join(b"\0" + bytes((x * 37 + y) % 256 for x in range(8)) for y in range(8))
# Adam7's seven passes of an 8 x 8 picture: (columns, rows) of each.
passes = [(1, 1), (1, 1), (2, 1), (2, 2), (4, 2), (4, 4), (8, 4)]
interlaced = b"".join(b"\0" + bytes((x * 37 + y * 11 + p) % 256 for x in range(w))
                      for p, (w, h) in enumerate(passes) for y in range(h))
save("png_reader", "interlaced-palette-past-plte", png(8, 8, 8, 3, 1, interlaced, plte))
save("png_reader", "palette-past-plte", png(8, 8, 8, 3, 0, rows, plte))

def ras(width, height, depth, kind, length, map_type=0, map_length=0, body=b""):
    return struct.pack(">8I", 0x59A66A95, width, height, depth, length, kind, map_type, map_length) + body

# Plain rows of 3 bytes stored without their padding byte: 5 rows of 3.
save("raster_check", "plain-unpadded", ras(3, 5, 8, 1, 15, body=bytes(range(15))))
# 55 bytes that ask for 65535 x 65535 at 24 bits (12 GiB of PPM) under
# --partial, plain and run-length.
save("raster_check", "partial-asks-gigabytes", ras(65535, 65535, 24, 1, 0, body=bytes(23)))
save("raster_check", "partial-rle-asks-gigabytes", ras(65535, 65535, 24, 2, 0, body=b"\x80\xff\x00" * 7 + b"\x01\x02"))
# The same within a 32-bit process's reach: 20000 x 20000 x 24 bits (1.2 GB)
# from 23 bytes of rows. The last byte is odd: raster_load checks these
# with --partial.
save("raster_check", "partial-asks-1.2-gb", ras(20000, 20000, 24, 1, 0, body=bytes(22) + b"\x01"))
save("raster_check", "partial-rle-asks-1.2-gb", ras(20000, 20000, 24, 2, 0, body=b"\x80\xff\x00" * 7 + b"\x01\x03"))
# Unpadded rows read with --partial: 5 rows of 3 bytes, the last byte odd.
save("raster_check", "plain-unpadded-partial", ras(3, 5, 8, 1, 15, body=bytes(range(14)) + b"\x01"))
# A run-length stream cut inside a token, and one with bytes after its rows.
save("raster_check", "rle-cut-token", ras(4, 2, 8, 2, 3, body=b"\x80\x07"))
save("raster_check", "rle-trailing", ras(4, 1, 8, 2, 3, body=b"\x80\x03\x09\x00\x00\x00"))
# Header fields past 16 bits, and the types that are not rows.
save("raster_check", "width-past-16-bits", ras(0x11170, 1, 8, 1, 0, body=bytes(64)))
save("raster_check", "type-tiff", ras(2, 2, 8, 4, 4, body=bytes(4)))
PY
