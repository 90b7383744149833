#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`, build/fuzz) and runs every one of
# them for SECONDS seconds, all at once, over its seed corpus and its kept
# crashers. Fails when a target crashes, trips a sanitizer or one of its own
# checks, or exceeds its time per input.
#
#   bash fuzz/run.sh SECONDS              e.g. 20 as a regression check
#   FUZZ_WORKERS=2 bash fuzz/run.sh 1800  a campaign, two processes per target
#
# New inputs that libFuzzer finds go to build/fuzz/run/TARGET/corpus, not into
# the repository; a crasher is written to build/fuzz/run/TARGET/ as crash-*
# (minimise it with the target's -minimize_crash=1 and keep it in
# fuzz/regressions/TARGET/).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run.sh SECONDS}
workers=${FUZZ_WORKERS:-1}
# The module's targets, then rastool's readers.
targets=(codec load save netpbm_reader png_reader raster_check raster_load)

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target fuzzers

# The longest input each target is given: a few small images or streams.
declare -A max_len=([codec]=4096 [load]=16384 [save]=2048 [netpbm_reader]=4096 [png_reader]=8192
  [raster_check]=8192 [raster_load]=8192)
# rastool's readers may take no more memory than a small file can hold: one
# block of more than 256 MiB for an input of a few KiB is a file that asks
# for gigabytes, and fails the run.
declare -A malloc_limit=([codec]=2048 [load]=2048 [save]=2048 [netpbm_reader]=256 [png_reader]=256
  [raster_check]=256 [raster_load]=256)
# raster_load reads the Sun Raster files of raster_check's seeds.
declare -A seeds_of=([raster_load]=raster_check)

work=build/fuzz/run
pids=()
for target in "${targets[@]}"; do
  dir=$work/$target
  mkdir -p "$dir/corpus"
  rm -f "$dir"/crash-* "$dir"/timeout-* "$dir"/leak-* "$dir"/oom-*
  inputs=("$dir/corpus")
  for extra in "fuzz/corpus/${seeds_of[$target]:-$target}" "fuzz/regressions/$target"; do
    [ -d "$extra" ] && inputs+=("$extra")
  done
  options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb="${malloc_limit[$target]}"
    -max_len="${max_len[$target]}"
    -artifact_prefix="$dir/" -print_final_stats=1)
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  [ "$workers" -gt 1 ] && options+=(-fork="$workers")
  build/fuzz/bin/${target}_fuzzer "${options[@]}" "${inputs[@]}" >"$dir/log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  dir=$work/$target
  if wait "${pids[$i]}"; then
    # The last status line: executions, coverage (cov) and features (ft).
    summary=$(grep -E '^#[0-9]+' "$dir/log" | tail -1 || true)
    echo "fuzz $target: ok  $summary"
  else
    status=1
    echo "fuzz $target: FAILED (log: $dir/log)" >&2
    tail -40 "$dir/log" >&2
    ls "$dir"/crash-* "$dir"/timeout-* "$dir"/leak-* "$dir"/oom-* 2>/dev/null >&2 || true
  fi
done
exit $status
