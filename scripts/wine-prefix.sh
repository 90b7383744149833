#!/usr/bin/env bash
# Makes the wine prefix ready before any wine program runs: creates it if it
# is missing (WINEPREFIX, else ~/.wine) and waits until the wine server has
# finished with it and gone, then starts the server the tests share. Wine
# programs started in parallel while wine is still creating its prefix fail ("chdir to /tmp/wine-.../server-...: No such
# file or directory"), so scripts/test.sh runs this once before the Win32
# tests, and the Win32 tests require it as a CTest fixture.
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts when wine makes a new prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
prefix="${WINEPREFIX:-$HOME/.wine}"
# A prefix that has its registry was made whole by an earlier run, which
# waited; only a new one is made and waited for (the wait lasts as long as any
# server for the prefix runs, including the one started below).
if [ ! -f "$prefix/system.reg" ]; then
  wineboot --init
  wineserver -w
fi
# A prefix is usable once wine has written its registry there.
if [ ! -f "$prefix/system.reg" ]; then
  echo "wine-prefix.sh: wine did not create its prefix in $prefix" >&2
  exit 1
fi
# Then one server stays for the tests: a wine program that starts just as an
# idle server exits fails with "wine client error: recvmsg: Connection reset
# by peer", and a server that waits 30 s after its last program before it
# exits leaves no such moment between tests. If a server already runs, the
# start fails. One started here (by an earlier step or another run of the
# tests) stays as long and serves these tests too; but a wine program's own
# exits 3 s after its last program, and the tests would start one again and
# again. So a server that does not stay is waited for, 10 s at most, and the
# start tried again.
persistent_server_runs() {
  local cmdline args
  for cmdline in /proc/[0-9]*/cmdline; do
    mapfile -d '' args < "$cmdline" 2>/dev/null || continue
    case " ${args[*]} " in
      *wineserver*" -p30 "*) return 0 ;;
    esac
  done
  return 1
}
if ! wineserver -p30 </dev/null >/dev/null 2>&1 && ! persistent_server_runs; then
  timeout 10 wineserver -w || true
  wineserver -p30 </dev/null >/dev/null 2>&1 || true
fi
echo "wine prefix ready: $prefix"
