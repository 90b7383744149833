#!/usr/bin/env bash
# What the syncs of a batch's outputs cost: `rastool convert --to ppm` over a
# tree of 10,000 small files (64 x 48, 24 bits, in 100 folders of two levels,
# written by bench/make_tree.py) synced as it is made (in groups,
# sys/output_group.h), against the same batch with every sync left out, in the
# same rounds.
#
#   bash bench/sync.sh [RUNS]                    (default 3)
#   RASTOOL=path/to/rastool bash bench/sync.sh
#   BEFORE=path/to/rastool bash bench/sync.sh    also an older build (one that synced each file alone)
#   JOBS=N bash bench/sync.sh                    --jobs N (default: one a processor)
#
# The syncs are left out with RASTOOL_BENCH_NO_SYNC=1, which is there for this
# bench only: without the syncs a power cut may leave an empty or partial
# output. Every command runs through env(1), so each pays the same start. The
# files are written on the disk folder of TMPDIR (default /var/tmp): a tmpfs
# is refused, since its syncs cost nothing. Each run replaces the outputs of
# the last. Timed in alternation (bench/alternate.py); a time is the median,
# printed per file.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
rastool=$(realpath "${RASTOOL:-build/linux-i386/bin/rastool}")
python=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/var/tmp}/sunras-sync.XXXXXX")
trap 'rm -rf "$work"' EXIT
kind=$(stat -f -c %T "$work")
if [ "$kind" = tmpfs ] || [ "$kind" = ramfs ]; then
  echo "bench/sync.sh: $work is on a $kind; set TMPDIR to a folder on a disk" >&2
  exit 1
fi
count=10000
"$python" bench/make_tree.py "$work/tree" "$count" 100 64 48
jobs=${JOBS:+--jobs $JOBS}
entries="$work/entries"
{
  printf '%s\t%s\n' synced "env $rastool convert --to ppm -q $jobs --out-dir $work/out-synced $work/tree/"
  printf '%s\t%s\n' none "env RASTOOL_BENCH_NO_SYNC=1 $rastool convert --to ppm -q $jobs --out-dir $work/out-none $work/tree/"
  if [ -n "${BEFORE:-}" ]; then
    printf '%s\t%s\n' before "env $(realpath "$BEFORE") convert --to ppm -q $jobs --out-dir $work/out-before $work/tree/"
  fi
} > "$entries"
"$python" bench/alternate.py "$runs" "$entries" > "$work/times"
none=$(awk -F'\t' '$1 == "none" {print $2}' "$work/times")
echo "disk: $(df --output=source "$work" | tail -1) ($kind), $count files, jobs: ${JOBS:-default}"
printf 'label\ts/file\t/none\n'
while IFS=$'\t' read -r label median least; do
  "$python" -c "import sys; t, n, c = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]); print('%s\t%.6f\t%.2f' % (sys.argv[1], t / c, t / n))" "$label" "$median" "$none" "$count"
done < "$work/times"
# Every run wrote every file, and the same bytes.
for out in "$work"/out-*; do
  [ "$(find "$out" -type f | wc -l)" = "$count" ]
  [ -z "$(find "$out" -name '.*rastool-*')" ]
  cmp "$out/d00/e00/f00000.ppm" "$work/out-none/d00/e00/f00000.ppm"
done
