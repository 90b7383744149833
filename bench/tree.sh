#!/usr/bin/env bash
# convert --to over a folder tree against the same files as a flat list, in
# the same rounds: 10,000 small files (64 x 48, 24 bits, in 100 folders of two
# levels) and 100 large ones (1024 x 1024, 24 bits, in 10 folders), written by
# bench/make_tree.py.
#
#   bash bench/tree.sh [RUNS]                  (default 3)
#   RASTOOL=path/to/rastool bash bench/tree.sh
#   KINDS=small bash bench/tree.sh             the small files only
#
# Each pair is `rastool convert --to ppm --out-dir OUT TREE/` (the walk, the
# sniffing of each file found, the output folders made) and `rastool convert
# --to ppm --out-dir OUT --files0-from LIST` over the same files named one by
# one (their names are unique, so the flat outputs do not collide). Both write
# every output (each run replaces the last run's), synced, on the disk folder
# of TMPDIR (not a tmpfs). Timed in alternation (bench/alternate.py); a time
# is the median, printed per file.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
rastool=$(realpath "${RASTOOL:-build/linux-i386/bin/rastool}")
python=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/var/tmp}/sunras-tree.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'label\tfiles\ttree s/file\tflat s/file\ttree/flat\n'
for kind in ${KINDS:-small large}; do
  if [ "$kind" = small ]; then shape="10000 100 64 48"; else shape="100 10 1024 1024"; fi
  count=${shape%% *}
  "$python" bench/make_tree.py "$work/$kind/tree" $shape "$work/$kind/list0"
  entries="$work/$kind/entries"
  printf '%s\t%s\n' tree "$rastool convert --to ppm -q --out-dir $work/$kind/out-tree $work/$kind/tree/" > "$entries"
  printf '%s\t%s\n' flat "$rastool convert --to ppm -q --out-dir $work/$kind/out-flat --files0-from $work/$kind/list0" >> "$entries"
  "$python" bench/alternate.py "$runs" "$entries" > "$work/$kind/times"
  tree=$(awk -F'\t' '$1 == "tree" {print $2}' "$work/$kind/times")
  flat=$(awk -F'\t' '$1 == "flat" {print $2}' "$work/$kind/times")
  "$python" -c "import sys; t, f, n = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]); print('%s\t%d\t%.6f\t%.6f\t%.2f' % (sys.argv[4], n, t / n, f / n, t / f))" "$tree" "$flat" "$count" "$kind"
  # Both wrote every file, and the same bytes.
  [ "$(find "$work/$kind/out-tree" -type f | wc -l)" = "$count" ] && [ "$(find "$work/$kind/out-flat" -type f | wc -l)" = "$count" ]
  cmp "$work/$kind/out-tree/d00/e00/f00000.ppm" "$work/$kind/out-flat/f00000.ppm"
done
