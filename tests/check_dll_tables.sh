#!/usr/bin/env bash
# sunras.dll exports DllMain, fltInfo, fltLoad, fltSave at ordinals 1, 100,
# 101, 102 under undecorated names (ordinals 2-99 unassigned), imports the nine
# kernel services by ordinal only, and needs no DLL but the kernel library,
# the C runtime and KERNEL32. The substitute kernel library, when given (a
# release package has none), exports the nine services, by name at those
# ordinals, and nothing else, and needs no DLL but the C runtime and KERNEL32.
#
#   check_dll_tables.sh OBJDUMP MODULE KERNEL_NAME [KERNEL_DLL]
set -euo pipefail
objdump=$1 dll=$2 kernel=$3 kernel_dll=${4:-}
dump=$("$objdump" -p "$dll")
fail() { echo "FAIL: $1"; echo "$dump" | sed -n '/import table/,$p' | head -80; exit 1; }

# Exports. objdump lists the name table as "[index] name", index = ordinal - base.
echo "$dump" | grep -qE '^Ordinal Base\s+1$' || fail "ordinal base is not 1"
echo "$dump" | grep -qE '^\s+Export Address Table\s+0+66$' || fail "export address table does not span 102 ordinals"
names=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s+\[' |
  sed -E 's/^\s+\[\s*([0-9]+)\]\s+(\S+)$/\1 \2/' | awk '{print $1 + 1 ":" $2}' | tr '\n' ' ')
[ "$names" = "1:DllMain 100:fltInfo 101:fltLoad 102:fltSave " ] || fail "named exports: $names"
assigned=$(echo "$dump" | sed -n '/^Export Address Table/,/^$/p' | grep -oE '\+base\[\s*[0-9]+\]' | grep -oE '[0-9]+' | tr '\n' ' ')
[ "$assigned" = "1 100 101 102 " ] || fail "assigned ordinals: $assigned"

# Imports, DLL by DLL: "DLL Name: X" then "vma  hint/ordinal  name" lines.
lower() { tr '[:upper:]' '[:lower:]'; }
kernel_lc=$(echo "$kernel" | lower)
dlls=$(echo "$dump" | awk '/DLL Name:/ {print $3}' | lower | sort | tr '\n' ' ')
for d in $dlls; do
  case "$d" in
    "$kernel_lc"|kernel32.dll|msvcrt.dll) ;;
    *) fail "unexpected DLL import: $d" ;;
  esac
done
kernel_imports=$(echo "$dump" | awk -v k="$kernel_lc" '
  /DLL Name:/ { on = (tolower($3) == k); next }
  on && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+/ { print $2, $3 }
  on && /^[[:space:]]*$/ && seen { on = 0 }
  on { seen = 1 }')
ordinals=$(echo "$kernel_imports" | awk '$2 == "<none>" {print $1}' | sort -n | tr '\n' ' ')
[ "$ordinals" = "126 129 188 189 190 191 192 282 283 " ] || fail "kernel imports by ordinal: '$ordinals'"
by_name=$(echo "$kernel_imports" | awk '$2 != "<none>"')
[ -z "$by_name" ] || fail "kernel imports by name: $by_name"
echo "ok: exports $names; kernel ordinals $ordinals; DLLs $dlls"

[ -n "$kernel_dll" ] || exit 0
# The kernel library's exports: "[index] name", index = ordinal - base.
kernel_dump=$("$objdump" -p "$kernel_dll")
kernel_base=$(echo "$kernel_dump" | awk '/^Ordinal Base/ {print $3}')
kernel_names=$(echo "$kernel_dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s+\[' |
  sed -E 's/^\s+\[\s*([0-9]+)\]\s+(\S+)$/\1 \2/' | awk -v base="$kernel_base" '{print $1 + base ":" $2}' | sort -n |
  tr '\n' ' ')
want="126:hostSetPalette 129:hostGetRow 188:hostClose 189:hostOpen 190:hostRead 191:hostSeek 192:hostWrite 282:hostAlloc 283:hostFree "
[ "$kernel_names" = "$want" ] || fail "kernel library's named exports: '$kernel_names'"
kernel_assigned=$(echo "$kernel_dump" | sed -n '/^Export Address Table/,/^$/p' | grep -oE '\+base\[\s*[0-9]+\]' |
  grep -oE '[0-9]+' | tr '\n' ' ')
[ "$kernel_assigned" = "126 129 188 189 190 191 192 282 283 " ] || fail "kernel library's ordinals: '$kernel_assigned'"
kernel_dlls=$(echo "$kernel_dump" | awk '/DLL Name:/ {print $3}' | lower | sort | tr '\n' ' ')
[ "$kernel_dlls" = "kernel32.dll msvcrt.dll " ] || fail "kernel library's DLL imports: $kernel_dlls"
echo "ok: kernel library exports $kernel_names; DLLs $kernel_dlls"
