#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the Linux i386
# build, the same under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the Win32 build under wine; the format check, memcheck and short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export WINEDEBUG=-all
# No Mono or Gecko installer prompts when wine makes its prefix on a new machine.
export WINEDLLOVERRIDES="mscoree,mshtml="
# One wine prefix for every wine run below, created and started once before
# any of them (parallel first starts race wine creating it).
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
bash scripts/wine-prefix.sh
status=0
passed=0
failed=0
# Adds one stage's outcome to the tally: a ctest log's counts, or 1 for a
# stage that is a single check (memcheck, fuzzing).
count_ctest() {  # LOG
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1 || true)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  local bad total
  bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}
count_stage() {  # EXIT-STATUS
  if [ "$1" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); status=1; fi
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
for preset in linux-i386 linux-i386-asan win32; do
  echo "==== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" 2>&1 | tee "$log" || status=1
  count_ctest "$log"
done
# The sources as clang-format writes them (scripts/format-check.sh --fix
# makes them so).
echo "==== format"
result=0
bash scripts/format-check.sh || result=$?
count_stage "$result"
# The entry-point tests under valgrind memcheck, and short fuzz runs.
echo "==== memcheck"
result=0
bash scripts/memcheck.sh build/linux-i386 || result=$?
count_stage "$result"
echo "==== fuzz (short regression runs)"
result=0
bash fuzz/run.sh 20 || result=$?
count_stage "$result"

echo "==== all"
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ] || status=1
exit $status
