#!/usr/bin/env bash
# Writes small Sun Raster files with netpbm's pnmtorast into the folder $1.
set -euo pipefail
out=$1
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
