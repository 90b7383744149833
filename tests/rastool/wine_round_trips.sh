#!/usr/bin/env bash
# rastool.exe under wine with the real sunras.dll: plain and run-length round
# trips at 8 and 24 bits, each checked pixel for pixel against the source.
#   wine_round_trips.sh EMULATOR RASTOOL_EXE SOURCE.ppm WORK_FOLDER
set -euo pipefail
emulator=$1 rastool=$2 source=$3 work=$4
export WINEDEBUG=-all
mkdir -p "$work"
for depth in 8 24; do
  for variant in plain rle; do
    out="$work/sample-$depth-$variant.ras"
    flag=""
    [ "$variant" = rle ] && flag=--rle
    rm -f "$out"
    "$emulator" "$rastool" convert "$source" "$out" --depth "$depth" $flag
    "$emulator" "$rastool" info "$out"
    "$emulator" "$rastool" compare "$source" "$out"
    # And back out to netpbm through the module.
    "$emulator" "$rastool" convert "$out" "$work/back.ppm"
    cmp "$source" "$work/back.ppm"
  done
done
# A file named as Sun Raster that is not one is refused with a message and
# status 2.
set +e
"$emulator" "$rastool" info "ras:$source" 2>"$work/error.txt"
status=$?
set -e
[ "$status" -eq 2 ] && grep -q "not a Sun Raster file" "$work/error.txt"
echo "wine round trips passed"
