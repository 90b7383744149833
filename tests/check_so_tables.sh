#!/usr/bin/env bash
# The shared object exports exactly the four entry points and leaves the nine
# kernel services undefined, to be resolved from the host's kernel library;
# the substitute kernel library, when given (a release package has none),
# exports the nine services and nothing else. Neither needs the C++ runtime.
#
#   check_so_tables.sh MODULE [KERNEL]
set -euo pipefail
so=$1 kernel=${2:-}
services="hostAlloc hostClose hostFree hostGetRow hostOpen hostRead hostSeek hostSetPalette hostWrite "
no_cxx_runtime() {  # LIBRARY
  local needed
  needed=$(readelf -d "$1" | awk '/NEEDED/ {print $5}' | tr -d '[]' | tr '\n' ' ')
  case "$needed" in
    *libstdc++*|*libgcc_s*) echo "$1 needs the C++ runtime: $needed" >&2; exit 1 ;;
  esac
  echo "$needed"
}

exports=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TtWw]$/ {print $3}' | sort | tr '\n' ' ')
want="DllMain fltInfo fltLoad fltSave "
[ "$exports" = "$want" ] || { echo "exports: have '$exports', want '$want'"; exit 1; }
undefined=$(nm -D --undefined-only "$so" | awk '{print $2}' | grep '^host' | sort | tr '\n' ' ')
[ "$undefined" = "$services" ] || { echo "undefined services: have '$undefined', want '$services'"; exit 1; }
needed=$(no_cxx_runtime "$so")
echo "module exports: $exports; services: $undefined; needs: $needed"

[ -n "$kernel" ] || exit 0
# Every defined dynamic symbol, of any kind: data and versions too.
kernel_exports=$(nm -D --defined-only "$kernel" | awk '{print $NF}' | sort | tr '\n' ' ')
[ "$kernel_exports" = "$services" ] || { echo "kernel exports: have '$kernel_exports', want '$services'"; exit 1; }
needed=$(no_cxx_runtime "$kernel")
echo "kernel exports: $kernel_exports; needs: $needed"
