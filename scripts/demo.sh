#!/usr/bin/env bash
# The main job: builds the module and rastool (linux-i386), then converts the
# bundled sample through the built module: identify, plain and run-length Sun
# Raster at 8 and 24 bits, each read back and compared pixel for pixel, a PNG,
# and one summary line per file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 --target rastool
rastool=build/linux-i386/bin/rastool
out=build/linux-i386/demo
mkdir -p "$out"
sample=samples/sample.ppm
echo "== sample: $sample"

files=()
for depth in 8 24; do
  for variant in plain rle; do
    file="$out/sample-$depth-$variant.ras"
    flag=()
    [ "$variant" = rle ] && flag=(--rle)
    "$rastool" convert "$sample" "$file" --depth "$depth" "${flag[@]}"
    files+=("$file")
  done
done
echo "== identify"
"$rastool" info "${files[@]}"
echo "== read back"
for file in "${files[@]}"; do
  "$rastool" compare "$sample" "$file"
done
"$rastool" convert "${files[3]}" "$out/sample.png"
"$rastool" compare "$sample" "$out/sample.png"
files+=("$out/sample.png")

echo "== summary (ratio: the pixels as 24-bit RGB, width x height x 3 bytes, to the file's size)"
read -r width height < <(sed -n 2p "$sample")
raw=$((width * height * 3))
for file in "${files[@]}"; do
  size=$(stat -c %s "$file")
  awk -v f="$file" -v s="$size" -v r="$raw" 'BEGIN { printf "%-45s %8d bytes  %5.2f : 1\n", f, s, r / s }'
done
