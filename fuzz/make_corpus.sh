#!/usr/bin/env bash
# Makes the seed corpus of the load and codec targets in fuzz/corpus/ from
# small files of netpbm (pnmtorast) and ImageMagick (/usr/bin/convert), plus a
# few hand-made hostile headers. The save target's seeds are parameter bytes,
# written below as well; files of our own encoder come from running the save
# target over them with SUNRAS_SAVE_SEEDS set (see save_fuzzer.cpp):
#
#   bash fuzz/make_corpus.sh     (needs build/fuzz, made by fuzz/run.sh)
#
# Every load seed is a Sun Raster file followed by the 16 parameter bytes the
# load target takes from the end (load_fuzzer.cpp): no fault, the bitmap as
# tall as the file, the file's own depth, and a readBufferSize that differs
# from seed to seed.
set -euo pipefail
cd "$(dirname "$0")/.."

out=fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out/load" "$out/codec" "$out/save"
mkdir -p "$out/load" "$out/codec" "$out/save"

# $1 file, $2 readBufferSize, $3 seed name
seed() {
  python3 - "$1" "$2" "$out/load/$3" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
size = int(sys.argv[2])
# front to back: tamper value, tamper, bitmap height value, height mode
# (0: the file's), depth selector (200: the file's), readBufferSize, fail
# mode, fault event (0xFFFF: none); 16-bit values high byte first.
trailer = bytes(4) + b'\0' + bytes(4) + b'\0' + bytes([200]) + size.to_bytes(2, 'big') + b'\0' + b'\xff\xff'
open(sys.argv[3], 'wb').write(data + trailer)
EOF
}

# ---- netpbm
pbmmake -g 13 5 >"$work/g.pbm"
pgmramp -lr 9 4 >"$work/r.pgm"
ppmpat -gingham2 7 3 >"$work/p.ppm"
python3 -c "
import sys
w = h = 17
px = bytes(b for i in range(w * h) for b in (i % 256, (i * 7) % 256, i // 256 * 40))
sys.stdout.buffer.write(b'P6 %d %d 255\n' % (w, h) + px)" >"$work/deep.ppm"
for kind in standard rle; do
  pnmtorast -$kind "$work/g.pbm" >"$work/netpbm-1bit-$kind.ras"
  pnmtorast -$kind "$work/r.pgm" >"$work/netpbm-8bit-$kind.ras" 2>/dev/null
  pnmtorast -$kind "$work/p.ppm" >"$work/netpbm-8bit-map-$kind.ras" 2>/dev/null
  pnmtorast -$kind "$work/deep.ppm" >"$work/netpbm-24bit-$kind.ras" 2>/dev/null
done
seed "$work/netpbm-1bit-standard.ras" 1 netpbm-1bit-standard
seed "$work/netpbm-1bit-rle.ras" 3 netpbm-1bit-rle
seed "$work/netpbm-8bit-standard.ras" 7 netpbm-8bit-standard
seed "$work/netpbm-8bit-rle.ras" 2 netpbm-8bit-rle
seed "$work/netpbm-8bit-map-standard.ras" 256 netpbm-8bit-map-standard
seed "$work/netpbm-8bit-map-rle.ras" 5 netpbm-8bit-map-rle
seed "$work/netpbm-24bit-standard.ras" 64 netpbm-24bit-standard
seed "$work/netpbm-24bit-rle.ras" 13 netpbm-24bit-rle

# ---- ImageMagick (Debian's, not /usr/local/bin/convert): plain files only
im=/usr/bin/convert
$im -size 9x7 gradient: "SUN:$work/im-24bit-rgb.ras"
$im -size 11x6 gradient: -colors 4 "SUN:$work/im-8bit-map.ras"
$im -size 19x5 gradient: -monochrome "SUN:$work/im-1bit.ras"
$im -size 5x5 'xc:rgba(10,20,30,0.5)' "SUN:$work/im-32bit.ras"
seed "$work/im-24bit-rgb.ras" 4096 im-24bit-rgb
seed "$work/im-8bit-map.ras" 9 im-8bit-map
seed "$work/im-1bit.ras" 1 im-1bit
seed "$work/im-32bit.ras" 17 im-32bit

# ---- hand-made hostile headers
python3 - "$work" <<'EOF'
import sys
work = sys.argv[1]
def header(w, h, d, t, mt, ml, length=0):
    return b''.join(v.to_bytes(4, 'big') for v in (0x59A66A95, w, h, d, length, t, mt, ml))
files = {
    # a tiny run-length file that claims 65535 x 65535 at 32 bits
    'huge-rle': header(65535, 65535, 32, 2, 0, 0) + bytes([0x80, 0xFF, 0x41]),
    # the stream ends right after 80, and right after 80 n
    'rle-ends-80': header(6, 2, 8, 2, 0, 0) + bytes([1, 2, 0x80]),
    'rle-ends-80n': header(6, 2, 8, 2, 0, 0) + bytes([1, 2, 0x80, 0x05]),
    # runs past the decode buffer, then trailing bytes
    'rle-overrun': header(4, 1, 8, 2, 0, 0) + bytes([0x80, 0xFF, 0x07, 0x80, 0x00, 9, 9, 9]),
    # colour maps: 769 bytes, 7 bytes, one that ends inside the map
    'map-769': header(2, 2, 8, 1, 1, 769) + bytes(769 + 4),
    'map-7': header(3, 2, 8, 1, 1, 7) + bytes(range(7)) + bytes(6),
    'map-cut': header(3, 2, 8, 1, 1, 9) + bytes(3),
    # RMT_RAW with a length on an 8-bit file; a map on a 24-bit file
    'map-raw': header(3, 2, 8, 1, 2, 6) + bytes(range(12)),
    'map-24bit': header(2, 2, 24, 1, 1, 6) + bytes(range(6)) + bytes(range(16)),
    # depths without a row layout, and a 4-bit file
    'depth-16': header(3, 2, 16, 1, 0, 0) + bytes(12),
    'depth-4': header(5, 3, 4, 1, 0, 0) + bytes(range(12)),
    # RGB order at 32 bits, old type 0 at 1 bit, a file cut inside its rows
    'rgb-32bit': header(2, 2, 32, 3, 0, 0) + bytes(range(16)),
    'old-1bit': header(17, 3, 1, 0, 0, 0) + bytes(range(12)),
    'cut-rows': header(9, 9, 24, 1, 0, 0) + bytes(range(40)),
    'header-only-30': header(1, 1, 8, 1, 0, 0)[:30],
}
for name, data in files.items():
    open(f'{work}/hostile-{name}.ras', 'wb').write(data)
EOF
i=0
for f in "$work"/hostile-*.ras; do
  sizes=(1 2 3 8 32 300)
  seed "$f" "${sizes[$((i % 6))]}" "$(basename "$f" .ras)"
  i=$((i + 1))
done

# ---- codec: run-length streams of the files above, and a few of its own.
# The codec target takes mode, capacity and source buffer size from the end.
python3 - "$out/codec" "$work"/netpbm-*-rle.ras <<'EOF'
import sys
out, files = sys.argv[1], sys.argv[2:]
def seed(name, stream, capacity, buffer_size, mode=0):
    # front to back: buffer size - 1, capacity (high byte first), mode
    open(f'{out}/{name}', 'wb').write(stream + bytes([buffer_size - 1]) + capacity.to_bytes(2, 'big') + bytes([mode]))
for i, f in enumerate(files):
    data = open(f, 'rb').read()
    maplength = int.from_bytes(data[28:32], 'big')
    maptype = int.from_bytes(data[24:28], 'big')
    stream = data[32 + (maplength if maptype == 1 else 0):]
    seed(f'netpbm-{i}', stream, 4 * len(stream), 1 + i)
seed('escapes', bytes([1, 0x80, 0, 2, 0x80, 3, 9, 4, 0x80, 0x80, 0x41]), 200, 2)
seed('long-runs', bytes([0x80, 0xFF, 0x41, 0x80, 0x00, 0x41]) * 3, 700, 7)
seed('cut-token', bytes([1, 0x80, 2, 0x41, 9, 0x80, 0x05]), 9, 3, mode=1 | 4)
seed('clip', bytes([0x80, 0xFF, 0x07, 5, 6]), 100, 1)
seed('pairs', bytes([5, 5, 6, 7, 1, 5, 5, 0x80, 0x80, 2, 2, 2, 0x80]), 64, 4, mode=2 | 8)
EOF

# ---- save: parameter bytes (save_fuzzer.cpp takeScript) behind palette and
# pixel bytes.
python3 - "$out/save" <<'EOF'
import sys
out = sys.argv[1]
pixels = bytes([7, 7, 7, 7, 7, 7, 1, 2, 3, 0x80, 0x80, 9] + list(range(40, 80)) + [0x41] * 30)
def seed(name, depth, fmt, w, h, shape=0, conv=0, count=0, flags=0, extra=0, fault=0xFFFF, how=0):
    # depth and format selectors: 0-4 for 1, 4, 8, 24, 32; 0 run-length, 1 plain
    trailer = (extra.to_bytes(4, 'big') + bytes([flags, count, conv, shape]) + h.to_bytes(2, 'big') +
               w.to_bytes(2, 'big') + bytes([fmt, depth, how]) + fault.to_bytes(2, 'big'))
    open(f'{out}/{name}', 'wb').write(pixels + trailer)
for d, name in enumerate(['1bit', '4bit', '8bit', '24bit', '32bit']):
    seed(f'plain-{name}', d, 1, 17, 5)
    seed(f'rle-{name}', d, 0, 9, 4, shape=1)
seed('plain-8bit-2-colours-bottom-up', 2, 1, 5, 3, shape=1, count=5)
seed('plain-8bit-blocks', 2, 1, 992, 33, count=2)  # fills 32768 bytes exactly
seed('count-minus-1', 2, 1, 4, 2, count=3)
seed('count-257', 2, 0, 4, 2, count=4)
seed('count-2d-plus-1', 1, 1, 4, 2, count=1)
seed('width-65536', 3, 1, 4, 2, conv=3)
seed('height-minus-1', 2, 0, 4, 2, shape=8)
seed('height-differs', 2, 1, 4, 2, conv=1 << 2)
seed('rle-over-2-31', 4, 0, 65535, 65535)
seed('rle-width-differs', 2, 0, 6, 3, conv=1)
seed('fault-getrow', 2, 0, 4, 3, fault=6, how=1)
seed('fault-write', 2, 1, 4, 3, fault=5, how=1)
EOF

# ---- our own encoder: every file the save target writes from the seeds above
# becomes a load seed.
if [ -x build/fuzz/bin/save_fuzzer ]; then
  SUNRAS_SAVE_SEEDS=$out/load build/fuzz/bin/save_fuzzer "$out"/save/* >/dev/null 2>&1
  # Beyond the load target's longest input (fuzz/run.sh).
  find "$out/load" -name 'ours-*' -size +16k -delete
else
  echo "make_corpus: no build/fuzz/bin/save_fuzzer; run fuzz/run.sh first for seeds of our encoder" >&2
fi

find "$out" -type f | wc -l
du -sh "$out"
