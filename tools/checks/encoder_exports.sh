#!/usr/bin/env bash
# The encoder library of both Windows widths exports exactly its entries under
# their decorated names (the installer builder's entry once its module
# definition lists it), and needs no MinGW runtime DLL.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-$root/build}
status=0
for width in win64 win32; do
  names=(_Plenvok_DLL_Encode_Main_@4 _Plenvok_DLL_Encode_Get_String_from_ID_@4
    _Plenvok_DLL_Encode_Get_Versions_@32 _Plenvok_DLL_Encode_Is_32bit_or_64bit_Running_@0)
  grep -q '_Plenvok_DLL_Encode_Make_SFX_@8' "$root/encoder/encoder_$width.def" && names+=(_Plenvok_DLL_Encode_Make_SFX_@8)
  expected=$(printf '%s\n' "${names[@]}" | sort)
  dll=$build_root/$width/bin/PlenvokEncode_v2_55_x86.dll
  objdump=x86_64-w64-mingw32-objdump
  [ $width = win32 ] && objdump=i686-w64-mingw32-objdump
  if [ ! -f "$dll" ]; then echo "$width: $dll is missing"; status=1; continue; fi
  dump=$($objdump -p "$dll")
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
  if [ "$exports" = "$expected" ]; then
    echo "$width: exports as expected ($(wc -l <<<"$exports") names)"
  else
    echo "$width: exports differ:"; diff <(echo "$expected") <(echo "$exports") || true; status=1
  fi
  imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  for dll_name in $imports; do
    case $dll_name in
      kernel32.dll|user32.dll|msvcrt.dll|advapi32.dll|api-ms-win-*) ;;
      *) echo "$width: imports $dll_name"; status=1 ;;
    esac
  done
  echo "$width: imports $imports"
done
exit $status
