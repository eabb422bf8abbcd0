#!/usr/bin/env bash
# Both libraries, in both Windows widths, export exactly their entries under
# their decorated names, and import nothing but system DLLs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-$root/build}
status=0

# check_library FILE EXPORT...
check_library() {
  local file=$1; shift
  local expected; expected=$(printf '%s\n' "$@" | sort)
  for width in win64 win32; do
    local dll=$build_root/$width/bin/$file objdump=x86_64-w64-mingw32-objdump
    [ $width = win32 ] && objdump=i686-w64-mingw32-objdump
    if [ ! -f "$dll" ]; then echo "$width: $dll is missing"; status=1; continue; fi
    local dump exports imports
    dump=$($objdump -p "$dll")
    exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
    if [ "$exports" = "$expected" ]; then
      echo "$width $file: exports as expected ($(wc -l <<<"$exports") names)"
    else
      echo "$width $file: exports differ:"; diff <(echo "$expected") <(echo "$exports") || true; status=1
    fi
    imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
    for name in $imports; do
      case $name in
        kernel32.dll|user32.dll|msvcrt.dll|advapi32.dll|api-ms-win-*) ;;
        *) echo "$width $file: imports $name"; status=1 ;;
      esac
    done
    echo "$width $file: imports $imports"
  done
}

check_library PlenvokEncode_v2_55_x86.dll \
  _Plenvok_DLL_Encode_Main_@4 _Plenvok_DLL_Encode_Get_String_from_ID_@4 _Plenvok_DLL_Encode_Get_Versions_@32 \
  _Plenvok_DLL_Encode_Is_32bit_or_64bit_Running_@0 _Plenvok_DLL_Encode_Make_SFX_@8
check_library PlenvokDecode_v2_55_x86.dll \
  _Plenvok_DLL_Decode_Main_@4 _Plenvok_SFX_Decode_Main_@4 __@12 _Plenvok_DLL_Decode_Get_String_from_ID_@4 \
  _Plenvok_DLL_Decode_Get_Versions_@32 _Plenvok_DLL_Decode_Is_32bit_or_64bit_Running_@0
exit $status
