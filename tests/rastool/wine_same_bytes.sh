#!/usr/bin/env bash
# rastool.exe under wine writes the same bytes as the Linux rastool: Sun
# Raster files at every depth, plain and run-length, the 1-bit form without a
# map, --module-bytes, and standard output; PNG of every kind of rows in
# several compressed pieces, at one and at three threads; a batch whose
# outputs are synced and renamed in groups (sys/output_group.h): every one
# whole, none left behind.
#   wine_same_bytes.sh EMULATOR RASTOOL_EXE LINUX_RASTOOL SOURCE.ppm WORK_FOLDER
# Exits 77 (skipped) when the Linux rastool has not been built.
set -euo pipefail
emulator=$1 rastool=$2 linux=$3 source=$4 work=$5
export WINEDEBUG=-all
if [ ! -x "$linux" ]; then
  echo "no Linux rastool at $linux: build the linux-i386 preset first"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$source" source.ppm
# A black-and-white picture, 37 x 5: rows of 5 bytes.
printf 'P4\n37 5\n' > bw.pbm
printf '\xf0\x0f\xaa\x55\x81\xff\x00\x3c\xc3\x99\x18\x24\x42\x81\x7e\xe7\x00\xff\x5a\xa5\x0f\xf0\x33\xcc\x66' >> bw.pbm
runs=(
  "source.ppm|--depth 24" "source.ppm|--depth 24 --rle" "source.ppm|--depth 32" "source.ppm|--depth 32 --rle"
  "bw.pbm|" "bw.pbm|--rle" "bw.pbm|--module-bytes" "bw.pbm|--rle --module-bytes" "source.ppm|--rle --module-bytes"
)
n=0
for run in "${runs[@]}"; do
  in=${run%%|*} options=${run#*|}
  n=$((n + 1))
  # shellcheck disable=SC2086
  "$linux" convert "$in" "linux-$n.ras" $options
  # shellcheck disable=SC2086
  "$emulator" "$rastool" convert "$in" "win32-$n.ras" $options
  cmp "linux-$n.ras" "win32-$n.ras"
done
# Standard output: the header set there too.
"$linux" convert source.ppm ras:- --rle > linux-stdout.ras
"$emulator" "$rastool" convert source.ppm ras:- --rle > win32-stdout.ras
cmp linux-stdout.ras win32-stdout.ras
cmp linux-stdout.ras linux-2.ras
# Pictures of several pieces each (256 KiB of rows, 1 MiB at 1 bit): RGB and
# grey (filtered rows), a palette of a few colours, and 1 bit.
/usr/bin/python3 - <<'PY'
width, height = 700, 500
rgb = bytes((x * 3 + y + (x * y) % 7) & 0xFF for y in range(height) for x in range(width * 3))
open("rgb.ppm", "wb").write(b"P6\n%d %d\n255\n" % (width, height) + rgb)
open("grey.pgm", "wb").write(b"P5\n%d %d\n255\n" % (width, height) + rgb[:width * height])
few = bytes(((x // 50 + y // 40) % 40) * 6 for y in range(height) for x in range(width * 3))
open("few.ppm", "wb").write(b"P6\n%d %d\n255\n" % (width, height) + few)
columns, rows = 8200, 1100
bits = bytes((x * 13 + y * 7) % 251 if (x + y // 16) % 3 else 0 for y in range(rows) for x in range(columns // 8))
open("bits.pbm", "wb").write(b"P4\n%d %d\n" % (columns, rows) + bits)
PY
for in in rgb.ppm grey.pgm few.ppm bits.pbm; do
  n=$((n + 1))
  "$linux" convert --jobs 1 "$in" "linux-$n.png"
  for jobs in 1 3; do
    "$emulator" "$rastool" convert --jobs "$jobs" "$in" "win32-$n-$jobs.png"
    cmp "linux-$n.png" "win32-$n-$jobs.png"
  done
done
# A batch of 70 files in two folders, more than two groups' worth.
for i in $(seq 1 70); do
  mkdir -p "batch/set $((i % 2))"
  if [ $((i % 3)) = 0 ]; then cp bw.pbm "batch/set $((i % 2))/p$i.pbm"; else cp source.ppm "batch/set $((i % 2))/p$i.ppm"; fi
done
"$linux" convert --to ras --rle --jobs 4 -q --out-dir linux-batch batch
"$emulator" "$rastool" convert --to ras --rle --jobs 4 -q --out-dir win32-batch batch
[ "$(find win32-batch -type f | wc -l)" = 70 ]
[ -z "$(find win32-batch -name '.*rastool-*')" ]
diff -r linux-batch win32-batch
echo "wine same bytes: $((n + 71)) files alike"
