#!/usr/bin/env bash
# Runs the entry-point tests of a Linux i386 build under valgrind memcheck and
# fails on any error it reports: an uninitialised byte that reaches a decision
# or a system call, a read or write outside a block, a double or mismatched
# free, or a definite leak. This sees what the sanitizer build cannot, bytes
# the module hands to the host without ever writing them.
#
#   bash scripts/memcheck.sh BUILD_DIR      e.g. build/linux-i386
#
# valgrind needs the i386 C library's debugging symbols (Debian's
# libc6-dbg:i386) to start a 32-bit program.
set -euo pipefail

build=${1:?usage: memcheck.sh BUILD_DIR}
bin=$build/bin
if [ ! -x "$bin/module_tests" ]; then
  echo "memcheck: no $bin/module_tests; build $build first" >&2
  exit 1
fi

options=(
  --tool=memcheck
  --error-exitcode=1
  --leak-check=full
  --errors-for-leak-kinds=definite
  --show-leak-kinds=definite
  --track-origins=yes
  --num-callers=30
  --quiet
)

status=0
# module_tests: the entry points against the in-memory fake kernel.
# e2e_tests: the same entry points with the substitute kernel over real files.
# module_loading_tests: the built shared object loaded the way a host loads it.
for program in module_tests e2e_tests module_loading_tests; do
  [ -x "$bin/$program" ] || continue
  echo "memcheck: $program"
  # From the build folder, where CTest runs the programs too.
  if ! (cd "$build" && valgrind "${options[@]}" "bin/$program" --gtest_brief=1); then
    echo "memcheck: $program FAILED" >&2
    status=1
  fi
done
exit $status
