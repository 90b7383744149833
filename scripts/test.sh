#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the Linux i386
# build, the same under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the Win32 build under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export WINEDEBUG=-all
# No Mono or Gecko installer prompts when wine makes its prefix on a new machine.
export WINEDLLOVERRIDES="mscoree,mshtml="
status=0
for preset in linux-i386 linux-i386-asan win32; do
  echo "==== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" || status=1
done
# The entry-point tests under valgrind memcheck, and short fuzz runs.
if [ -f scripts/memcheck.sh ]; then
  echo "==== memcheck"
  bash scripts/memcheck.sh build/linux-i386 || status=1
fi
if [ -f fuzz/run.sh ]; then
  echo "==== fuzz (short regression runs)"
  bash fuzz/run.sh 20 || status=1
fi
exit $status
