#!/usr/bin/env bash
# rastool.exe under wine, with the real sunras.dll: formats told by content
# whatever the name, standard input and output for Sun Raster and PNG, and a
# batch with a failing file in the middle run with one job and with four.
#   wine_streams.sh EMULATOR RASTOOL_EXE SAMPLE.ras SOURCE.ppm WORK_FOLDER
set -euo pipefail
emulator=$1 rastool=$2 sample=$3 source=$4 work=$5
export WINEDEBUG=-all
rm -rf "$work"
mkdir -p "$work/in"
cd "$work"
run() { "$emulator" "$rastool" "$@"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

# A Sun Raster file under odd names is read as Sun Raster.
run convert "$sample" expected.ppm
for name in picture.can picture.logo picture.png picture; do
  cp "$sample" "$name"
  run convert "$name" out.ppm
  cmp out.ppm expected.ppm || fail "$name read differently"
  run info "$name" | grep -q "$name: Sun Raster" || fail "info $name"
done

# Standard output, Sun Raster and PNG included, equal to the files; standard
# input from a pipe.
for format in ras png ppm pam; do
  run convert "$source" "file.$format"
  run convert "$source" "$format:-" > "stdout.$format"
  cmp "stdout.$format" "file.$format" || fail "$format to standard output"
  cat "file.$format" | run convert - back.ppm
  run compare back.ppm "$source" > /dev/null || fail "$format from standard input"
done
run convert "$source" ras:- --rle | run convert - ras:- --rle > twice.ras
run convert "$source" once.ras --rle
cmp twice.ras once.ras || fail "run-length through two pipes"

# A batch: the broken file in the middle fails alone, outputs are the same
# with one job and with four.
cp "$sample" in/a.ras
echo "not a raster" > in/b.ras
cp "$source" in/c.ppm
cp file.png in/d.png
for jobs in 1 4; do
  set +e
  run convert --to ras --jobs "$jobs" --out-dir "out$jobs" in/a.ras in/b.ras in/c.ppm in/d.png 2> "batch$jobs.txt"
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "batch with $jobs jobs exited $status"
  grep -q "3 converted, 1 failed" "batch$jobs.txt" || fail "batch summary: $(cat "batch$jobs.txt")"
  grep -q "b.ras: the file is too short to hold a Sun Raster header" "batch$jobs.txt" || fail "batch failure line"
done
diff -r out1 out4 || fail "four jobs wrote other files than one"
[ "$(ls out1 | wc -l)" -eq 3 ] || fail "batch outputs: $(ls out1)"
# --version: rastool's, the module's, and the DLL's version resource.
run --version > version.txt
grep -q "^rastool 1\." version.txt || fail "version: $(cat version.txt)"
grep -q "sunras.dll; version resource 1\.[0-9]*\.[0-9]*\.[0-9]*" version.txt || fail "version: $(cat version.txt)"
echo "wine streams passed"
