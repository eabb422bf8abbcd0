#!/usr/bin/env bash
# `plenvok encode` natively and `plenvok.exe encode` under Wine write the same
# archive, byte for byte, for the same pair (both engines).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_root=${BUILD_ROOT:-$root/build}
native=$build_root/native/bin/plenvok
windows=$build_root/win64/bin/plenvok.exe
make_pair=$build_root/native/bin/make_edited_pair
for f in "$native" "$windows" "$make_pair"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "missing $f"; exit 1; }
done
work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cd "$work"
"$make_pair" old.bin new.bin 6 300
status=0
for engine in standard thalvex; do
  "$native" encode --quiet --engine $engine --source-version 1.0 --target-version "2.0 beta" old.bin new.bin native.pat
  /usr/lib/wine/wine64 "$windows" encode --quiet --engine $engine --source-version 1.0 --target-version "2.0 beta" \
    old.bin new.bin wine.pat
  if cmp -s native.pat wine.pat; then
    echo "$engine: identical archives ($(stat -c %s native.pat) bytes)"
  else
    echo "$engine: the archives differ"; status=1
  fi
done
exit $status
