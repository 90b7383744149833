#!/usr/bin/env bash
# A release package as a host developer gets it: made by cpack, unpacked, its
# contents checked (every file and link, a stripped module with its debug file
# linked, no build machine's folder in any file, the DLL's version resource and
# tables, the soname, the import libraries, the package's own README), then
# built against as a host developer builds: the example with the package's
# toolchain file; a C and a C++ host (tests/package/kit) with
# find_package(sunras), and on Linux with pkg-config; each run against the
# unpacked module (under wine for Win32). Last, rastool from bin/.
#
#   check_package.sh CPACK CONFIG WORK NAME PLATFORM MODULE VERSION GENERATOR OBJDUMP KERNEL TESTS SOURCE
set -euo pipefail
cpack=$1 config=$2 work=$3 name=$4 platform=$5 module=$6 version=$7
generator=$8 objdump=$9 kernel=${10} tests=${11} source=${12}
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
"$cpack" --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
case "$platform" in
  win32) archive=$work/out/$name.zip run=wine toolchain=mingw-i686 ;;
  *) archive=$work/out/$name.tar.gz run= toolchain=linux-i386 ;;
esac
[ -f "$archive" ] || fail "no $archive; cpack made: $(ls "$work/out")"
(cd "$work" && cmake -E tar xf "$archive")
root=$work/$name
[ -d "$root" ] || fail "the archive has no top folder $name"

# ---- every file and link of the kit, and nothing of the build ----------------------
want="CHANGELOG.md LICENSE README.md docs/hosting.md hostkernel.def hostkernel-msvc.def include/sunras.h
kit/CMakeLists.txt kit/kit_host.c kit/kit_host.cpp kit/kit_kernel.c kit/kit_kernel.h kit/kit_rival.c kit/doc_host.c
lib/pkgconfig/sunras.pc
kit/msvc/msvc_host.c kit/msvc/msvc_kernel.c kit/msvc/msvc_kernel.h kit/msvc/msvc_win32.h kit/msvc/kernel32.def
examples/CMakeLists.txt examples/check_with_reader.cmake examples/example_host.c examples/example_kernel.c
examples/example_kernel.h toolchains/linux-i386.cmake toolchains/mingw-i686.cmake
lib/cmake/sunras/sunrasConfig.cmake lib/cmake/sunras/sunrasConfigVersion.cmake share/man/man1/rastool.1
$module $module.debug"
if [ "$platform" = win32 ]; then
  want="$want bin/rastool.exe bin/$kernel lib/libsunras.dll.a lib/sunras.lib lib/sunras.def"
  want_links=""
else
  want="$want bin/rastool bin/libhostkernel.so"
  want_links="bin/libsunras.so->../lib/libsunras.so.1 lib/libsunras.so->libsunras.so.1"
fi
listed() { for item in $1; do echo "$item"; done | sort | tr '\n' ' '; }
have=$(cd "$root" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$have" = "$(listed "$want")" ] || fail "files: have '$have', want '$(listed "$want")'"
have_links=$(cd "$root" && find . -type l -printf '%P->%l\n' | sort | tr '\n' ' ')
[ "$have_links" = "$(listed "$want_links")" ] || fail "links: have '$have_links', want '$(listed "$want_links")'"
grep -q "MIT License" "$root/LICENSE" || fail "LICENSE is not the MIT licence"
grep -q "host developer's package" "$root/README.md" || fail "README.md is not the package's own"
grep -q "docs/hosting.md" "$root/README.md" || fail "README.md does not point at the guide"
grep -qE "^## ${version//./\\.}( \([0-9]{4}-[0-9]{2}-[0-9]{2}\))?$" "$root/CHANGELOG.md" || fail "CHANGELOG.md has no section for $version"
grep -q '^\.TH RASTOOL 1' "$root/share/man/man1/rastool.1" || fail "rastool.1 is no manual page of section 1"
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$root/share/man/man1/rastool.1" 2>&1)
  [ -z "$warnings" ] || fail "rastool.1: $warnings"
fi
for ordinal in "hostSetPalette=hostSetPalette@12 @126" "hostGetRow=hostGetRow@16 @129" "hostClose=hostClose@4 @188" \
  "hostOpen=hostOpen@12 @189" "hostRead=hostRead@12 @190" "hostSeek=hostSeek@12 @191" \
  "hostWrite=hostWrite@12 @192" "hostAlloc=hostAlloc@4 @282" "hostFree=hostFree@4 @283"; do
  grep -qF "$ordinal" "$root/hostkernel.def" || fail "hostkernel.def lacks '$ordinal'"
done
header_version=$(sed -n 's/^#define SUNRAS_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$root/include/sunras.h" |
  tr '\n' . | sed 's/\.$//')
[ "$header_version" = "$version" ] || fail "sunras.h says version $header_version, the package $version"

# No file names a folder of the machine that built it (the source tree, and
# the build folder inside it): debug files, binaries, import libraries, texts.
# dlltool names an import library's symbols after the path it was given, with
# every / made _: that form is looked for too.
mangled=$(echo "$source" | tr '/.-' '___')
leaks=$(grep -rlaF -e "$source" -e "$mangled" "$root" || true)
[ -z "$leaks" ] || fail "these name $source: $leaks"

# ---- the module: stripped, its debug file linked -------------------------------------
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
  # Both import libraries define the decorated names a caller of sunras.h
  # references, and import them by the plain names the DLL exports.
  nm=${objdump%objdump}nm
  for library in libsunras.dll.a sunras.lib; do
    symbols=$("$nm" "$root/lib/$library" 2>/dev/null | awk '($2 == "I" || $2 == "T") && $3 ~ /flt/ {print $3}' | sort | tr '\n' ' ')
    [ "$symbols" = "__imp__fltInfo@4 __imp__fltLoad@4 __imp__fltSave@4 _fltInfo@4 _fltLoad@4 _fltSave@4 " ] ||
      fail "lib/$library defines '$symbols'"
    printf '#include "sunras.h"\nint main(void) { return fltInfo(0) == RESULT_NULL_ARGUMENT && fltLoad(0) == RESULT_NULL_ARGUMENT && fltSave(0) == RESULT_NULL_ARGUMENT ? 0 : 1; }\n' \
      >"$work/linked.c"
    i686-w64-mingw32-gcc -I"$root/include" -o "$work/linked-$library.exe" "$work/linked.c" "$root/lib/$library"
    imports=$("$objdump" -p "$work/linked-$library.exe" | awk '/DLL Name: sunras.dll/ {on = 1; next} /DLL Name/ {on = 0}
      on && NF == 0 {on = 0} on && NF == 3 && $2 ~ /^[0-9]+$/ {print $3}' | sort | tr '\n' ' ')
    [ "$imports" = "fltInfo fltLoad fltSave " ] || fail "a program linked with lib/$library imports '$imports'"
  done
  cp "$root/bin/sunras.dll" "$root/bin/$kernel" "$work/"
  wine "$work/linked-sunras.lib.exe" || fail "a program linked with lib/sunras.lib does not run"
  rm "$work/sunras.dll" "$work/$kernel"
else
  bash "$tests/check_so_tables.sh" "$root/$module"
  soname=$(readelf -d "$root/$module" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = "libsunras.so.${version%%.*}" ] || fail "soname '$soname', want libsunras.so.${version%%.*}"
fi
[ "$(PKG_CONFIG_PATH=$root/lib/pkgconfig pkg-config --modversion sunras)" = "$version" ] ||
  fail "pkg-config --modversion sunras"

# ---- the example, built from the package alone with its toolchain file -------------
cmake -S "$root/examples" -B "$work/example" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$root/toolchains/$toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure the example"; }
cmake --build "$work/example" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build the example"; }
grep -qxF "SUNRAS_ROOT:PATH=$root/examples/.." "$work/example/CMakeCache.txt" ||
  fail "the example was not built against the unpacked package"
ctest --test-dir "$work/example" --output-on-failure || fail "the example host against the unpacked module"
[ "$(ctest --test-dir "$work/example" -N | grep -c 'example_netpbm\|example_pillow')" -gt 0 ] ||
  fail "no check of the example's files with another reader"

# ---- C and C++ hosts through find_package(sunras) --------------------------------------
cmake -S "$root/kit" -B "$work/kit" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$root/toolchains/$toolchain.cmake" \
  -DCMAKE_PREFIX_PATH="$root" >"$work/kit-configure.log" 2>&1 || { cat "$work/kit-configure.log"; fail "configure the kit hosts"; }
grep -qxF "sunras_DIR:PATH=$root/lib/cmake/sunras" "$work/kit/CMakeCache.txt" ||
  fail "find_package(sunras) did not find the unpacked package: $(grep sunras_DIR "$work/kit/CMakeCache.txt")"
cmake --build "$work/kit" >"$work/kit-build.log" 2>&1 || { cat "$work/kit-build.log"; fail "build the kit hosts"; }
ctest --test-dir "$work/kit" --output-on-failure -V >"$work/kit-test.log" 2>&1 || { cat "$work/kit-test.log"; fail "the kit hosts"; }
grep -q "the pixels came back" "$work/kit-test.log" || fail "the C++ host did not run"
grep -q "the module's version at run time" "$work/kit-test.log" || fail "the C++ host read no version"
grep -q "ok: " "$work/kit-test.log" || fail "the C host checked nothing"

# ---- the same hosts through pkg-config (Linux) -----------------------------------------
if [ "$platform" != win32 ]; then
  pc() { PKG_CONFIG_PATH=$root/lib/pkgconfig pkg-config "$@" sunras; }
  flags="-m32 -pedantic-errors -Wall -Wextra -Werror"
  mkdir -p "$work/pc/work"
  gcc $flags -std=c99 -shared -fPIC $(pc --cflags) -o "$work/pc/libkit_kernel.so" "$tests/package/kit/kit_kernel.c"
  gcc $flags -std=c99 $(pc --cflags) -o "$work/pc/kit_host" "$tests/package/kit/kit_host.c" \
    -L"$work/pc" -lkit_kernel $(pc --libs) -Wl,-rpath,"$work/pc:$root/lib"
  g++ $flags -std=c++98 $(pc --cflags) -o "$work/pc/kit_host_cpp" "$tests/package/kit/kit_host.cpp" -ldl
  "$work/pc/kit_host" "$work/pc/work" >"$work/pc/kit_host.log" || { cat "$work/pc/kit_host.log"; fail "kit_host (pkg-config)"; }
  needed=$(readelf -d "$work/pc/kit_host" | sed -n 's/.*Shared library: \[\(libsunras[^]]*\)\]/\1/p')
  [ "$needed" = "libsunras.so.${version%%.*}" ] || fail "kit_host needs '$needed', not the soname"
  "$work/pc/kit_host_cpp" "$root/lib/libsunras.so.${version%%.*}" "$work/pc/libkit_kernel.so" "$work/pc/work" ||
    fail "kit_host_cpp (pkg-config)"
fi

# ---- find_package(sunras) from a multiarch prefix, and from a broken one --------------
# The package's lib/ moved into lib/i386-linux-gnu/ of a prefix: the config
# finds the module there; the config alone, away from its files, refuses.
if [ "$platform" != win32 ]; then
  prefix=$work/multiarch
  mkdir -p "$prefix/lib/i386-linux-gnu" "$work/broken/lib/cmake"
  cp -a "$root/include" "$prefix/"
  cp -a "$root/lib/." "$prefix/lib/i386-linux-gnu/"
  cmake -S "$root/kit" -B "$work/kit-multiarch" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$root/toolchains/$toolchain.cmake" \
    -Dsunras_DIR="$prefix/lib/i386-linux-gnu/cmake/sunras" >"$work/kit-multiarch.log" 2>&1 ||
    { cat "$work/kit-multiarch.log"; fail "find_package(sunras) from a multiarch prefix"; }
  cmake --build "$work/kit-multiarch" >>"$work/kit-multiarch.log" 2>&1 &&
    ctest --test-dir "$work/kit-multiarch" >>"$work/kit-multiarch.log" 2>&1 ||
    { cat "$work/kit-multiarch.log"; fail "the kit hosts from a multiarch prefix"; }
  cp -a "$root/lib/cmake/sunras" "$work/broken/lib/cmake/"
  if cmake -S "$root/kit" -B "$work/kit-broken" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$root/toolchains/$toolchain.cmake" \
    -Dsunras_DIR="$work/broken/lib/cmake/sunras" >"$work/kit-broken.log" 2>&1; then
    fail "find_package(sunras) found a config without its files"
  fi
  tr -s " \n" " " <"$work/kit-broken.log" | grep -q "broken/include/sunras.h is missing" ||
    { cat "$work/kit-broken.log"; fail "the refusal names no file"; }
fi

# ---- every command of the package's documents, as written ------------------------------
rm -rf "$work/docs-root"
cp -a "$root" "$work/docs-root"
python3 "$tests/package/doc_commands.py" "$work/docs-root" "$platform" "$root/kit" "$work/docs-work" \
  >"$work/doc-commands.log" 2>&1 || { cat "$work/doc-commands.log"; fail "a command of the package's documents"; }
grep "^ok: " "$work/doc-commands.log"

# ---- rastool from the package ------------------------------------------------------------
rastool=$root/bin/rastool
[ "$platform" = win32 ] && rastool=$root/bin/rastool.exe
$run "$rastool" --version >"$work/version.txt" 2>&1 || { cat "$work/version.txt"; fail "rastool --version"; }
grep -q "^rastool $version" "$work/version.txt" || fail "rastool --version: $(cat "$work/version.txt")"
printf 'P6\n3 2\n255\n\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022' >"$work/tiny.ppm"
(cd "$work" && $run "$rastool" convert tiny.ppm tiny.ras --rle && $run "$rastool" compare tiny.ppm tiny.ras) \
  >"$work/rastool.log" 2>&1 || { cat "$work/rastool.log"; fail "rastool from the package"; }
# rastool copied away from its kernel library and module: --version fails,
# saying what is missing and where it looked.
mkdir "$work/alone"
cp "$rastool" "$work/alone/"
if $run "$work/alone/$(basename "$rastool")" --version >"$work/alone.out" 2>"$work/alone.err"; then
  fail "rastool --version without its module exits 0"
fi
grep -q "cannot load the kernel library or the module" "$work/alone.err" ||
  fail "rastool --version without its module: $(cat "$work/alone.err")"
echo "ok: $name"
