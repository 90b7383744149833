#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is as clang-format (Debian's
# clang-format-14, with the tree's .clang-format) writes it; prints each file
# and line that differs and exits 1. The tree holds no third-party source:
# libraries come from Debian's packages. To fix the tree:
#   bash scripts/format-check.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
command -v "$format" >/dev/null || format=clang-format
# The tree's own files, from git when this is a clone, else from the folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \) -print)
fi
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
"$format" --dry-run -Werror "${files[@]}"
echo "format-check: ${#files[@]} files as clang-format writes them"
