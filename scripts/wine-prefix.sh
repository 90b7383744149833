#!/usr/bin/env bash
# Makes the wine prefix ready before any wine program runs: creates it if it
# is missing (WINEPREFIX, else ~/.wine), then waits until the wine server has
# finished with it and gone. Wine programs started in parallel while wine is
# still creating its prefix fail ("chdir to /tmp/wine-.../server-...: No such
# file or directory"), so scripts/test.sh runs this once before the Win32
# tests, and the Win32 tests require it as a CTest fixture.
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts when wine makes a new prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
prefix="${WINEPREFIX:-$HOME/.wine}"
wineboot --init
wineserver -w
# A prefix is usable once wine has written its registry there.
if [ ! -f "$prefix/system.reg" ]; then
  echo "wine-prefix.sh: wine did not create its prefix in $prefix" >&2
  exit 1
fi
echo "wine prefix ready: $prefix"
