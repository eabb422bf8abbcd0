#!/usr/bin/env bash
# Every Windows program and library must run without a MinGW runtime DLL
# beside it: only DLLs that come with Windows may be imported.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-$root/build}
bad=0 seen=0
for width in win64:x86_64 win32:i686; do
  config=${width%%:*} arch=${width##*:}
  for f in "$build_root/$config"/bin/*.exe "$build_root/$config"/bin/*.dll; do
    [ -f "$f" ] || continue
    seen=$((seen + 1))
    imports=$("$arch-w64-mingw32-objdump" -p "$f" | sed -n 's/^\s*DLL Name: //p')
    if grep -qiE 'libstdc|libgcc|libwinpthread|mingw' <<<"$imports"; then
      echo "$f imports a MinGW runtime DLL:" $imports
      bad=1
    fi
  done
done
echo "checked the imports of $seen Windows files"
[ "$seen" -gt 0 ] && [ "$bad" -eq 0 ]
