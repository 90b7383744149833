#!/usr/bin/env bash
# PNG written by rastool on every kind of picture, against netpbm's
# `rasttopnm | pnmtopng` (libpng, its default level), in the same rounds.
#
#   bash bench/png_kinds.sh [SIZES] [RUNS]     (default "1024 4096" and 5)
#   RASTOOL=path/to/rastool bash bench/png_kinds.sh
#   BEFORE=path/to/rastool bash bench/png_kinds.sh   that build too, in its
#       own column (before and after a change)
#
# The kinds: bench/make_compare_images.py's photo, flat, page (1 bit), grey
# and palette (8 bits with a map), and its --png-kinds: smooth gradients,
# fractal plasma, photos upscaled 2x and 4x, a screenshot with text, noise;
# each as a Sun Raster file that rastool wrote. Before it is timed each tool
# writes a real file, whose pixels rastool compares with the source. Timed
# runs write to /dev/null, in alternation (bench/alternate.py); a time is the
# median. Prints a Markdown table: sizes in bytes and their ratio, and
# rastool's time at --jobs 1 and at the default --jobs over pnmtopng's.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
sizes=${1:-1024 4096}
runs=${2:-5}
rastool=$(realpath "${RASTOOL:-build/linux-i386/bin/rastool}")
before=${BEFORE:+$(realpath "$BEFORE")}
python=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/sunras-png-kinds.XXXXXX")
trap 'rm -rf "$work"' EXIT

tools() {  # IN
  printf 'pnmtopng\t%s\n' "bash -c 'rasttopnm $1 2>/dev/null | pnmtopng > OUT'"
  printf 'jobs1\t%s\n' "$rastool convert --jobs 1 $1 png:OUT"
  printf 'jobsN\t%s\n' "$rastool convert $1 png:OUT"
  if [ -n "$before" ]; then
    printf 'before1\t%s\n' "$before convert --jobs 1 $1 png:OUT"
    printf 'beforeN\t%s\n' "$before convert $1 png:OUT"
  fi
}

results=$work/results.tsv
: > "$results"
for size in $sizes; do
  folder=$work/$size
  mkdir -p "$folder"
  "$python" bench/make_compare_images.py "$folder" "$size"
  "$python" bench/make_compare_images.py "$folder" "$size" --png-kinds
  for kind in photo flat bits grey mapped smooth plasma upscaled2x upscaled4x text noise; do
    source=$(ls "$folder/$kind".p?m)
    depth=()
    [ "$kind" = mapped ] && depth=(--depth 8)
    "$rastool" convert "$source" "$folder/$kind.ras" "${depth[@]}" --quiet
    entries=$work/entries
    : > "$entries"
    while IFS=$'\t' read -r tool command; do
      out=$work/out.png
      rm -f "$out"
      bash -c "${command//OUT/$out}" >/dev/null 2>&1
      "$rastool" compare "$folder/$kind.ras" "$out" >/dev/null
      printf '%s\t%s\tsize\t%s\n' "$size" "$kind" "$tool $(stat -c %s "$out")" >> "$results"
      printf '%s\t%s\n' "$tool" "${command//OUT//dev/null}" >> "$entries"
    done < <(tools "$folder/$kind.ras")
    "$python" bench/alternate.py "$runs" "$entries" |
      awk -F'\t' -v size="$size" -v kind="$kind" '{ print size "\t" kind "\ttime\t" $1 " " $2 }' >> "$results"
  done
  rm -rf "$folder"
done

echo "PNG by kind, $(date -u +%F), $(nproc) cores, median of $runs runs"
"$python" - "$results" "${before:+yes}" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    size, kind, what, rest = line.rstrip("\n").split("\t")
    tool, value = rest.split(" ")
    rows.setdefault((size, kind), {}).setdefault(what, {})[tool] = float(value)
before = len(sys.argv) > 2 and sys.argv[2] == "yes"
head = "| picture | size | pnmtopng bytes | rastool bytes | size / pnmtopng | pnmtopng s | --jobs 1 / pnmtopng | default / pnmtopng |"
if before:
    head += " before --jobs 1 / pnmtopng | before default / pnmtopng |"
print(head)
print("|" + "---|" * (head.count("|") - 1))
for (size, kind), r in rows.items():
    s, t = r["size"], r["time"]
    line = (f"| {kind} | {size} | {int(s['pnmtopng']):,} | {int(s['jobs1']):,} | {s['jobs1'] / s['pnmtopng']:.3f} | "
            f"{t['pnmtopng']:.3f} | {t['jobs1'] / t['pnmtopng']:.2f} | {t['jobsN'] / t['pnmtopng']:.2f} |")
    if before:
        line += f" {t['before1'] / t['pnmtopng']:.2f} | {t['beforeN'] / t['pnmtopng']:.2f} |"
    print(line)
PY
