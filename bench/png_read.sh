#!/usr/bin/env bash
# PNG read by rastool, to Sun Raster and to PPM, against netpbm's pngtopnm and
# libvips's `vips copy` (Debian's libvips-tools, when installed), in the same
# rounds.
#
#   bash bench/png_read.sh [SIZE] [RUNS]      (default 4096 and 5)
#   RASTOOL=path/to/rastool bash bench/png_read.sh
#   BEFORE=path/to/rastool bash bench/png_read.sh   that build too (before and
#       after a change)
#
# The PNG files are pnmtopng's (libpng, its defaults) of bench/
# make_compare_images.py's photo, flat, grey, page, palette, smooth and text
# pictures, and an Adam7 one of the photo. Before it is timed each rastool
# job writes a real file whose pixels rastool compares with the PNG. Timed
# runs write to /dev/null (vips to a .v file: it takes its format from the
# name), in alternation (bench/alternate.py); a time is the median.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-4096}
runs=${2:-5}
rastool=$(realpath "${RASTOOL:-build/linux-i386/bin/rastool}")
before=${BEFORE:+$(realpath "$BEFORE")}
python=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/sunras-png-read.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$python" bench/make_compare_images.py "$work" "$size"
"$python" bench/make_compare_images.py "$work" "$size" --png-kinds
pnmtopng < "$work/photo.ppm" > "$work/photo.png" 2>/dev/null
pnmtopng -interlace < "$work/photo.ppm" > "$work/interlaced.png" 2>/dev/null
for kind in flat grey bits smooth text; do
  pnmtopng < "$(ls "$work/$kind".p?m)" > "$work/$kind.png" 2>/dev/null
done
"$rastool" convert "$work/mapped.ppm" "$work/mapped.ras" --depth 8 --quiet
"$rastool" convert "$work/mapped.ras" "$work/mapped.png" --quiet

results=$work/results.tsv
: > "$results"
for kind in photo interlaced flat grey bits mapped smooth text; do
  png=$work/$kind.png
  entries=$work/entries
  : > "$entries"
  for out in ras ppm; do
    "$rastool" convert "$png" "$work/check.$out" --quiet
    "$rastool" compare "$png" "$work/check.$out" > /dev/null
    printf 'rastool %s\t%s\n' "$out" "$rastool convert $png $out:/dev/null --quiet" >> "$entries"
    [ -n "$before" ] && printf 'before %s\t%s\n' "$out" "$before convert $png $out:/dev/null --quiet" >> "$entries"
  done
  printf 'pngtopnm\t%s\n' "pngtopnm $png > /dev/null" >> "$entries"
  command -v vips > /dev/null && printf 'vips\t%s\n' "vips copy $png $work/copy.v" >> "$entries"
  "$python" bench/alternate.py "$runs" "$entries" | awk -F'\t' -v kind="$kind" '{ print kind "\t" $1 "\t" $2 }' \
    >> "$results"
done

echo "PNG read, ${size}x${size}, $(date -u +%F), $(nproc) cores, median seconds of $runs runs"
"$python" - "$results" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    kind, tool, value = line.rstrip("\n").split("\t")
    rows.setdefault(kind, {})[tool] = value
tools = [t for t in ["rastool ras", "before ras", "rastool ppm", "before ppm", "pngtopnm", "vips"]
         if any(t in r for r in rows.values())]
print("| PNG | " + " | ".join(tools) + " | rastool ppm / pngtopnm |")
print("|" + "---|" * (len(tools) + 2))
for kind, r in rows.items():
    cells = [r.get(t, "-") for t in tools]
    try:
        ratio = f"{float(r['rastool ppm']) / float(r['pngtopnm']):.2f}"
    except (KeyError, ValueError):
        ratio = "-"
    print(f"| {kind} | " + " | ".join(cells) + f" | {ratio} |")
PY
