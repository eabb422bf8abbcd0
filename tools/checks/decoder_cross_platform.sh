#!/usr/bin/env bash
# An archive written by the Windows build (under Wine) decodes with the Linux
# build, and the other way round, for both engines; the rebuilt files equal
# the targets byte for byte.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-$root/build}
native=$build_root/native/bin/plenvok
windows=$build_root/win64/bin/plenvok.exe
for program in "$native" "$windows"; do
  [ -f "$program" ] || { echo "missing $program (build native and win64 first)"; exit 1; }
done

source "$root/tools/lib/wine.sh"
work=$(mktemp -d)
wine_start
trap 'wine_stop; rm -rf "$work"' EXIT
cd "$work"
wine() { wine_run "$windows" "$@"; }

# An old file with repeated stretches and a new one with scattered edits.
"$build_root/native/bin/make_pair" --edits 300 old.bin new.bin 3

status=0
for engine in standard thalvex; do
  "$native" encode --engine $engine old.bin new.bin linux-$engine.pat >/dev/null 2>&1
  wine encode --engine $engine old.bin new.bin windows-$engine.pat >/dev/null 2>&1
  wine decode --quiet old.bin linux-$engine.pat from-linux-$engine.bin
  "$native" decode --quiet old.bin windows-$engine.pat from-windows-$engine.bin
  for rebuilt in from-linux-$engine.bin from-windows-$engine.bin; do
    if cmp -s "$rebuilt" new.bin; then
      echo "$engine: $rebuilt equals the target"
    else
      echo "$engine: $rebuilt differs from the target"; status=1
    fi
  done
  if cmp -s linux-$engine.pat windows-$engine.pat; then
    echo "$engine: both builds write the same archive ($(stat -c %s linux-$engine.pat) bytes)"
  fi
done
exit $status
