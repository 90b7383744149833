#!/usr/bin/env bash
# In-process benchmarks: the run-length codec, then fltLoad and fltSave through
# the entry points with an in-memory kernel, each against memcpy of the same
# bytes in the same run.
#
#   bash bench/run.sh [Google Benchmark options]
#
# e.g. --benchmark_filter=fltLoad. BENCH_CPU=3 pins the runs to that CPU.
# Builds the i386 RelWithDebInfo (-O2) tree in build/bench. Each benchmark is
# repeated three times; the tables at the end give the medians.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux-i386 -B build/bench >/dev/null
cmake --build build/bench --target rle_bench rle_walk_bench entry_bench >/dev/null
pin=()
if [ -n "${BENCH_CPU:-}" ]; then
  pin=(taskset -c "$BENCH_CPU")
fi
options=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_color=false "$@")
echo "== run-length codec, $(date -u +%Y-%m-%d), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
"${pin[@]}" build/bench/bin/rle_bench "${options[@]}"
echo
echo "== run-length token walk (rastool's check of a stream)"
"${pin[@]}" build/bench/bin/rle_walk_bench "${options[@]}"
echo
echo "== entry points"
"${pin[@]}" build/bench/bin/entry_bench "${options[@]}"
