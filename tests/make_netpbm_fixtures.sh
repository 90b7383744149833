#!/usr/bin/env bash
# Writes small Sun Raster files with netpbm's pnmtorast into the folder $1.
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
pgmramp -lr 17 5 > gray17x5.pgm
pnmtorast -standard gray17x5.pgm > gray17x5.ras
pnmtorast -rle gray17x5.pgm > gray17x5-rle.ras
pbmmake -gray 10 5 > bw10x5.pbm
pnmtorast -standard bw10x5.pbm > bw10x5.ras
# More than 256 colours, so pnmtorast writes 24 bits per pixel; a black run
# on the left of each row makes the run-length variant pay (pnmtorast writes
# a plain file when it would not).
awk 'BEGIN { print "P3"; print "301 3"; print 255;
  for (y = 0; y < 3; y++) for (x = 0; x < 301; x++)
    if (x < 200) print 0, 0, 0; else print x % 256, (7 * x + y) % 256, (13 * x) % 256 }' > rgb301x3.ppm
pnmtorast -standard rgb301x3.ppm > rgb301x3.ras

# ---- loading: files of both types at depths 1, 8 and 24, odd and even row
# lengths, each with the decode that netpbm's rasttopnm makes of it (*.ras.pnm).
pnmtorast -rle bw10x5.pbm > bw10x5-rle.ras
# 37 wide: 5 bytes a row, padded to 6; a black left half gives runs.
pgmramp -lr 37 6 | pgmtopbm -threshold > bw37x6.pbm
pnmtorast -standard bw37x6.pbm > bw37x6.ras
pnmtorast -rle bw37x6.pbm > bw37x6-rle.ras
pgmramp -tb 16 3 > gray16x3.pgm
pnmtorast -standard gray16x3.pgm > gray16x3.ras
pnmtorast -rle gray16x3.pgm > gray16x3-rle.ras
# Six colours: an 8-bit file with a colour map of six entries.
for size in "13 4" "12 3"; do
  set -- $size
  awk -v w="$1" -v h="$2" 'BEGIN { print "P3"; print w, h; print 255;
    for (y = 0; y < h; y++) for (x = 0; x < w; x++)
      if (x < 5) print 200, 10, 10; else print (x * 40) % 250, (y * 80) % 250, 128 }' > "colour$1x$2.ppm"
  pnmtorast -standard "colour$1x$2.ppm" > "colour$1x$2.ras"
  pnmtorast -rle "colour$1x$2.ppm" > "colour$1x$2-rle.ras"
done
# 24 bits at an even row length (900 bytes); rgb301x3 has an odd one (903).
awk 'BEGIN { print "P3"; print "300 2"; print 255;
  for (y = 0; y < 2; y++) for (x = 0; x < 300; x++) print x % 256, (7 * x + y) % 256, (13 * x) % 256 }' > rgb300x2.ppm
pnmtorast -standard rgb300x2.ppm > rgb300x2.ras
for f in bw10x5 bw10x5-rle bw37x6 bw37x6-rle gray17x5 gray17x5-rle gray16x3 gray16x3-rle \
         colour13x4 colour13x4-rle colour12x3 colour12x3-rle rgb301x3 rgb300x2; do
  rasttopnm "$f.ras" > "$f.ras.pnm" 2>/dev/null
done
# Files of other programs (tests/data/SOURCES.md). rasttopnm refuses the
# run-length one, so ImageMagick's decode stands in for it.
for f in gimp-1bit.ras gimp-pal16.ras pillow-rle-1bit.ras; do
  cat "$here/data/$f" > "sample-$f"
done
rasttopnm sample-gimp-1bit.ras > sample-gimp-1bit.ras.pnm 2>/dev/null
rasttopnm sample-gimp-pal16.ras > sample-gimp-pal16.ras.pnm 2>/dev/null
/usr/bin/convert sample-pillow-rle-1bit.ras pbm:sample-pillow-rle-1bit.ras.pnm
