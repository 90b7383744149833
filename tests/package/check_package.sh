#!/usr/bin/env bash
# A release package as a host developer gets it: made by cpack, unpacked, its
# contents checked (every file, a stripped module with its debug file linked,
# the DLL's version resource and tables), then the example built against the
# unpacked header and kernel ordinals and run against the unpacked module.
#
#   check_package.sh CPACK CONFIG WORK NAME PLATFORM MODULE VERSION TOOLCHAIN GENERATOR OBJDUMP KERNEL TESTS
set -euo pipefail
cpack=$1 config=$2 work=$3 name=$4 platform=$5 module=$6 version=$7
toolchain=$8 generator=$9 objdump=${10} kernel=${11} tests=${12}
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
"$cpack" --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
case "$platform" in
  win32) archive=$work/out/$name.zip ;;
  *) archive=$work/out/$name.tar.gz ;;
esac
[ -f "$archive" ] || fail "no $archive; cpack made: $(ls "$work/out")"
(cd "$work" && cmake -E tar xf "$archive")
root=$work/$name
[ -d "$root" ] || fail "the archive has no top folder $name"

# Every file of the kit, and nothing of the build.
want="LICENSE README.md docs/hosting.md examples/CMakeLists.txt examples/example_host.c examples/example_kernel.c
examples/example_kernel.h hostkernel.def include/sunras.h $module $module.debug"
have=$(cd "$root" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
expected=$(echo $want | tr ' ' '\n' | sort | tr '\n' ' ')
[ "$have" = "$expected" ] || fail "files: have '$have', want '$expected'"
grep -q "MIT License" "$root/LICENSE" || fail "LICENSE is not the MIT licence"
for ordinal in "hostSetPalette=hostSetPalette@12 @126" "hostGetRow=hostGetRow@16 @129" "hostClose=hostClose@4 @188" \
  "hostOpen=hostOpen@12 @189" "hostRead=hostRead@12 @190" "hostSeek=hostSeek@12 @191" \
  "hostWrite=hostWrite@12 @192" "hostAlloc=hostAlloc@4 @282" "hostFree=hostFree@4 @283"; do
  grep -qF "$ordinal" "$root/hostkernel.def" || fail "hostkernel.def lacks '$ordinal'"
done

# Stripped: no debug sections and no symbol table left; the debug file has
# them, and the module's .gnu_debuglink names it.
sections=$("$objdump" -h "$root/$module")
if echo "$sections" | grep -q '\.debug_'; then fail "$module keeps debug sections"; fi
echo "$sections" | grep -q '\.gnu_debuglink' || fail "$module has no .gnu_debuglink"
"$objdump" -h "$root/$module.debug" | grep -q '\.debug_info' || fail "$module.debug holds no debug information"
objcopy=${objdump%objdump}objcopy
"$objcopy" --dump-section .gnu_debuglink="$work/debuglink" "$root/$module" "$work/module-copy"
link=$(tr '\0' '\n' <"$work/debuglink" | head -n 1)
[ "$link" = "$(basename "$module").debug" ] || fail ".gnu_debuglink does not name $(basename "$module").debug"
if [ "$platform" = win32 ]; then
  "$objdump" -t "$root/$module" | grep -q '^\[' && fail "$module keeps its symbol table"
  # Version resource: the UTF-16 strings of StringFileInfo.
  resource=$(strings -el -n 3 "$root/$module" | tr '\n' '|')
  for pair in "FileVersion|$version|" "ProductVersion|$version|" "OriginalFilename|sunras.dll|" \
    "FileDescription|Sun Raster image filter module|"; do
    case "$resource" in *"|$pair"*) ;; *) fail "version resource lacks ${pair//|/ }";; esac
  done
  bash "$tests/check_dll_tables.sh" "$objdump" "$root/$module" "$kernel"
else
  bash "$tests/check_so_tables.sh" "$root/$module"
fi

# The example, built from the package alone and run against its module.
cmake -S "$root/examples" -B "$work/example" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure the example"; }
cmake --build "$work/example" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build the example"; }
grep -qxF "SUNRAS_ROOT:PATH=$root/examples/.." "$work/example/CMakeCache.txt" ||
  fail "the example was not built against the unpacked package"
ctest --test-dir "$work/example" --output-on-failure || fail "the example host against the unpacked module"
echo "ok: $name"
