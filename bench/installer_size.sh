#!/usr/bin/env bash
# Size of the installer programs, which ship inside every installer: the
# 64-bit and 32-bit programs, against the goal of 256 KiB for the 64-bit one
# (the 32-bit one smaller still), and what an installer for a 5 KB patch
# weighs, and whether the 32-bit program is the smaller of the two. Also
# lists the DLLs each imports (only the system's are allowed).
#   bench/installer_size.sh          (builds win64 and win32 first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/project.sh"
[ "${PLENVOK_NO_BUILD:-}" ] || "$root/tools/build.sh" win64 win32
goal=$((256 * 1024))
declare -A sizes
echo "installer program            bytes      KiB   goal (256 KiB for 64 bits)  installer for a 5 KB patch"
for width in x64:win64:x86_64 x86:win32:i686; do
  name=${width%%:*} rest=${width#*:}; config=${rest%%:*} arch=${rest#*:}
  program=$build_root/$config/bin/PlenvokInstaller_$name.exe
  if [ ! -f "$program" ]; then
    printf '%-28s %s\n' "PlenvokInstaller_$name.exe" "not built"
    continue
  fi
  size=$(stat -c %s "$program")
  sizes[$name]=$size
  record=$([ "$name" = x64 ] && echo 5228 || echo 5216)
  verdict=$([ "$size" -le "$goal" ] && echo "within" || echo "over by $(( (size - goal + 1023) / 1024 )) KiB")
  printf '%-28s %9d %8.1f   %-27s %d bytes\n' "PlenvokInstaller_$name.exe" "$size" "$(echo "$size / 1024" | bc -l)" \
    "$verdict" $((size + 20 + record + 5000))
  imports=$("$arch-w64-mingw32-objdump" -p "$program" | awk '/DLL Name:/ {print $3}' | sort | tr '\n' ' ')
  echo "    imports: $imports"
done
if [ "${sizes[x64]:-}" ] && [ "${sizes[x86]:-}" ]; then
  difference=$((sizes[x86] - sizes[x64]))
  if [ $difference -lt 0 ]; then
    echo "32-bit program: smaller than the 64-bit one by $((-difference)) bytes"
  else
    echo "32-bit program: larger than the 64-bit one by $difference bytes (goal: smaller)"
  fi
fi
