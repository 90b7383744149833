#!/usr/bin/env bash
# raster/ is the format alone: every one of its sources compiles with nothing
# but the source tree on the include path, so that none can reach sunras.h
# (records, services) or a header of loadsave/ or plugin/ that would.
set -euo pipefail
cxx=$1
source_dir=$2
cd "$source_dir"
# Only raster/ headers may be included by path.
if grep -n '#include "' raster/*.h raster/*.cpp | grep -v '#include "raster/'; then
    echo "raster/ includes a header from outside raster/"
    exit 1
fi
for file in raster/*.cpp; do
    "$cxx" -std=c++17 -m32 -fsyntax-only -Wall -Wextra -Werror -I"$source_dir" "$file"
done
echo "raster/: $(ls raster/*.cpp | wc -l) sources compile without sunras.h"
