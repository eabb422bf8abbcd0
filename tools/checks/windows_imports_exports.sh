#!/usr/bin/env bash
# The Windows files of both widths, read with objdump: every program and
# library runs without a MinGW runtime DLL beside it, the two libraries
# import nothing but system DLLs, and they export exactly the names their
# module-definition files list.
set -euo pipefail
source "$(dirname "$0")/../lib/check.sh"
status=0 seen=0

# The exported names of a module-definition file (left of the '=').
def_exports() { sed -n '/^EXPORTS/,$p' "$1" | sed -n 's/^ *\([^ =;]\+\) *=.*/\1/p' | sort; }

# check_library FILE DEF: its exports and its imports.
check_library() {
  local dll=$1 def=$2 objdump=$3 label=$4 dump expected exports imports
  [ -f "$dll" ] || { echo "$label: $dll is missing"; status=1; return; }
  dump=$($objdump -p "$dll")
  expected=$(def_exports "$def")
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
  if [ "$exports" = "$expected" ]; then
    echo "$label: exports the $(wc -l <<<"$exports") names of $(basename "$def")"
  else
    echo "$label: exports differ from $(basename "$def"):"; diff <(echo "$expected") <(echo "$exports") || true; status=1
  fi
  imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  for name in $imports; do
    case $name in
      kernel32.dll|user32.dll|msvcrt.dll|advapi32.dll|api-ms-win-*) ;;
      *) echo "$label: imports $name"; status=1 ;;
    esac
  done
  echo "$label: imports $imports"
}

for width in win64:x86_64:x64 win32:i686:x86; do
  IFS=: read -r config arch suffix <<<"$width"
  objdump=$arch-w64-mingw32-objdump bin=$build_root/$config/bin
  check_library "$bin/PlenvokEncode_v2_55_x86.dll" "$root/encoder/dll/PlenvokEncode_$suffix.def" $objdump \
    "$config PlenvokEncode_v2_55_x86.dll"
  check_library "$bin/PlenvokDecode_v2_55_x86.dll" "$root/decoder/dll/PlenvokDecode_$suffix.def" $objdump \
    "$config PlenvokDecode_v2_55_x86.dll"
  for f in "$bin"/*.exe "$bin"/*.dll; do
    [ -f "$f" ] || continue
    seen=$((seen + 1))
    imports=$($objdump -p "$f" | sed -n 's/^\s*DLL Name: //p')
    if grep -qiE 'libstdc|libgcc|libwinpthread|mingw' <<<"$imports"; then
      echo "$f imports a MinGW runtime DLL:" $imports
      status=1
    fi
  done
done
echo "checked the imports of $seen Windows files for MinGW runtime DLLs"
[ "$seen" -gt 0 ] || status=1
exit $status
