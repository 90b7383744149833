#!/usr/bin/env bash
# The shared object exports exactly the four entry points and leaves the nine
# kernel services undefined, to be resolved from the host's kernel library.
set -euo pipefail
so=$1
exports=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TtWw]$/ {print $3}' | sort | tr '\n' ' ')
want="DllMain fltInfo fltLoad fltSave "
[ "$exports" = "$want" ] || { echo "exports: have '$exports', want '$want'"; exit 1; }
undefined=$(nm -D --undefined-only "$so" | awk '{print $2}' | grep '^host' | sort | tr '\n' ' ')
want="hostAlloc hostClose hostFree hostGetRow hostOpen hostRead hostSeek hostSetPalette hostWrite "
[ "$undefined" = "$want" ] || { echo "undefined services: have '$undefined', want '$want'"; exit 1; }
needed=$(readelf -d "$so" | awk '/NEEDED/ {print $5}' | tr -d '[]' | tr '\n' ' ')
case "$needed" in
  *libstdc++*|*libgcc_s*) echo "needs the C++ runtime: $needed"; exit 1 ;;
esac
echo "exports: $exports; services: $undefined; needs: $needed"
