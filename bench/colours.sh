#!/usr/bin/env bash
# Colour reduction, grey and black and white: rastool against netpbm and
# ImageMagick on the same photo-like picture, in alternating rounds (the
# machine is shared: compare the ratios, not the times).
#
#   bash bench/colours.sh [SIZE] [ROUNDS]     default 1024 x 1024, 5 rounds
#
# Prints the median wall time of each command and its ratio to rastool's for
# the same job, then the PSNR of each reduction against the photo.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1024} rounds=${2:-5}
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 --target rastool >/dev/null
rastool=$PWD/build/linux-i386/bin/rastool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 tests/rastool/make_photos.py "$work" "$size"
photo=$work/scene.ppm
magick=$(command -v magick || command -v convert)

# job|command, run with sh -c; outputs go to $work/out.*.
jobs=(
  "colors 256|rastool|$rastool convert $photo $work/out.r.ppm --colors 256"
  "colors 256|pnmquant|pnmquant 256 $photo >$work/out.p.ppm 2>/dev/null"
  "colors 256|ImageMagick|$magick $photo +dither -colors 256 $work/out.m.ppm"
  "colors 256 dithered|rastool|$rastool convert $photo $work/out.rd.ppm --colors 256 --dither"
  "colors 256 dithered|pnmquant|pnmquant -floyd 256 $photo >$work/out.pd.ppm 2>/dev/null"
  "colors 256 dithered|ImageMagick|$magick $photo -dither FloydSteinberg -colors 256 $work/out.md.ppm"
  "grey|rastool|$rastool convert $photo $work/out.r.pgm"
  "grey|ppmtopgm|ppmtopgm $photo >$work/out.p.pgm"
  "black and white|rastool|$rastool convert $photo $work/out.r.pbm"
  "black and white|ppmtopgm + pamditherbw|ppmtopgm $photo | pamditherbw | pamtopnm >$work/out.p.pbm"
)
declare -A times
for round in $(seq "$rounds"); do
  for entry in "${jobs[@]}"; do
    cmd=${entry#*|}; cmd=${cmd#*|}
    start=$(date +%s.%N)
    sh -c "$cmd"
    end=$(date +%s.%N)
    times[$entry]+="$(echo "$end - $start" | bc) "
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "== $size x $size photo-like picture, $rounds rounds, $(date -u +%Y-%m-%d), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
printf '%-22s %-26s %10s %10s\n' job program "median s" "/ rastool"
declare -A base
for entry in "${jobs[@]}"; do
  job=${entry%%|*}; rest=${entry#*|}; program=${rest%%|*}
  m=$(echo "${times[$entry]}" | median)
  [ "$program" = rastool ] && base[$job]=$m
  printf '%-22s %-26s %10.3f %10.2f\n' "$job" "$program" "$m" "$(echo "$m / ${base[$job]}" | bc -l)"
done
echo
echo "PSNR against the photo (dB):"
for f in r p m rd pd md; do
  printf '  out.%-3s %s\n' "$f" "$(/usr/bin/python3 -c "
import math, sys
from PIL import Image, ImageChops
a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB')
h = ImageChops.difference(a, b).histogram()
print('%.2f' % (10 * math.log10(255 * 255 * a.width * a.height * 3 / sum(n * (i % 256) ** 2 for i, n in enumerate(h)))))
" "$photo" "$work/out.$f.ppm")"
done
echo "  (r rastool, p pnmquant, m ImageMagick; d: dithered)"
