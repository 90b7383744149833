#!/usr/bin/env bash
# Whole-process comparison of rastool with the other Sun Raster tools.
#
#   bash bench/compare.sh [SIZE] [RUNS]     (default 4096 and 5)
#
# Generates a photo-like and a flat 24-bit SIZE x SIZE image, writes them as
# plain and run-length Sun Raster with rastool, then times with hyperfine
# rastool, netpbm, ImageMagick, GraphicsMagick and Pillow on the same files,
# both ways (Sun Raster to PPM; PPM to Sun Raster, plain and run-length).
# Before a time is reported, the tool's output is decoded and compared with
# the source pixels; a tool that fails or gives other pixels is reported as
# such, untimed. Files live in a scratch folder (tmpfs where there is one) and
# are removed at the end. Every tool is timed writing to /dev/null, after a
# run that wrote a real file and had its pixels checked.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-4096}
runs=${2:-5}

bash scripts/install-deps.sh
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 --target rastool sunras hostkernel >/dev/null
rastool=$PWD/build/linux-i386/bin/rastool
convert=/usr/bin/convert   # ImageMagick's own; /usr/local/bin may hold a stand-in
python=/usr/bin/python3    # Debian's, with python3-pil

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/sunras-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$python" "$OLDPWD/bench/make_compare_images.py" "$work" "$size"
pixel_bytes=$((size * size * 3))

# Run-length inputs: ours carry the unencoded size in ras_length; netpbm and
# GraphicsMagick read only ras_length bytes of the stream, so they get a copy
# whose ras_length is the stream's length (rastool ignores the field).
stream_length_copy() {  # IN OUT
  "$python" - "$1" "$2" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
maplength = int.from_bytes(data[28:32], "big")
data[16:20] = (len(data) - 32 - maplength).to_bytes(4, "big")
open(sys.argv[2], "wb").write(data)
PY
}
for image in photo flat; do
  "$rastool" convert $image.ppm $image-plain.ras
  "$rastool" convert $image.ppm $image-rle-ours.ras --rle
  stream_length_copy $image-rle-ours.ras $image-rle.ras
done

results=$work/results.tsv
: > "$results"
# The same pixels as the source PPM?
same_pixels() {  # FILE SOURCE
  [ -s "$1" ] && "$rastool" compare "$2" "$1" >/dev/null 2>&1
}
# TOOL OPERATION IMAGE SOURCE COMMAND: COMMAND writes OUT (a word in it, put
# in place by sed). It runs once writing out.ppm or out.ras, whose pixels are
# checked; then it is timed writing to /dev/null, so that the figures are of
# the tools and not of the file system allocating pages for a 48 MiB file.
measure() {
  local tool=$1 operation=$2 image=$3 source=$4 command=$5
  local output=out.ppm
  case "$operation" in *"-> ras"*) output=out.ras ;; esac
  local checked=${command//OUT/$output} timed=${command//OUT//dev/null}
  rm -f "$output"
  if ! bash -c "$checked" >/dev/null 2>"$work/err"; then
    printf '%s\t%s\t%s\tfails: %s\n' "$tool" "$operation" "$image" "$(head -c 80 "$work/err" | tr '\n\t' '  ')" >> "$results"
    return
  fi
  if ! same_pixels "$output" "$source"; then
    printf '%s\t%s\t%s\tdiffers\n' "$tool" "$operation" "$image" >> "$results"
    return
  fi
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/t.json" "$timed" >/dev/null 2>&1
  local median
  median=$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/t.json")
  printf '%s\t%s\t%s\t%s\n' "$tool" "$operation" "$image" "$median" >> "$results"
}

for image in photo flat; do
  for variant in plain rle; do
    in=$image-$variant.ras
    op="ras $variant -> ppm"
    measure rastool "$op" $image $image.ppm "'$rastool' convert $in ppm:OUT"
    measure netpbm "$op" $image $image.ppm "rasttopnm $in > OUT"
    measure Pillow "$op" $image $image.ppm "$python -c \"from PIL import Image; Image.open('$in').save('OUT', 'PPM')\""
    measure GraphicsMagick "$op" $image $image.ppm "gm convert $in PPM:OUT"
    # ImageMagick (a 16-bit build) writes 16-bit samples unless told otherwise.
    measure ImageMagick "$op" $image $image.ppm "$convert $in -depth 8 PPM:OUT"
  done
  op="ppm -> ras plain"
  measure rastool "$op" $image $image.ppm "'$rastool' convert $image.ppm ras:OUT"
  measure netpbm "$op" $image $image.ppm "pnmtorast -standard $image.ppm > OUT"
  measure GraphicsMagick "$op" $image $image.ppm "gm convert $image.ppm SUN:OUT"
  measure ImageMagick "$op" $image $image.ppm "$convert $image.ppm SUN:OUT"
  # pnmtorast writes 24-bit images plain even with -rle, and ImageMagick
  # ignores -compress RLE: their run-length figures are of plain files.
  op="ppm -> ras rle"
  measure rastool "$op" $image $image.ppm "'$rastool' convert $image.ppm ras:OUT --rle"
  measure netpbm "$op" $image $image.ppm "pnmtorast -rle $image.ppm > OUT"
  measure GraphicsMagick "$op" $image $image.ppm "gm convert $image.ppm -compress RLE SUN:OUT"
  measure ImageMagick "$op" $image $image.ppm "$convert $image.ppm -compress RLE SUN:OUT"
done

echo
echo "Sun Raster, ${size}x${size} 24-bit, $(date -u +%F), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
"$python" - "$results" "$pixel_bytes" <<'PY'
import sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
pixel_bytes = int(sys.argv[2])
ours = {(op, image): float(t) for tool, op, image, t in rows if tool == "rastool" and t[0].isdigit()}
print("| tool | operation | image | median s | MB/s | time / rastool's |")
print("|---|---|---|---|---|---|")
for tool, op, image, t in rows:
    if t[0].isdigit():
        seconds = float(t)
        ratio = seconds / ours[(op, image)] if (op, image) in ours else float("nan")
        print(f"| {tool} | {op} | {image} | {seconds:.3f} | {pixel_bytes / seconds / 1e6:.0f} | {ratio:.2f} |")
    else:
        print(f"| {tool} | {op} | {image} | {t} | | |")
PY
