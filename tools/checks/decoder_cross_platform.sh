#!/usr/bin/env bash
# An archive written by the Windows build (under Wine) decodes with the Linux
# build, and the other way round, for both engines; the rebuilt files equal
# the targets byte for byte, and both builds write the same archive.
set -euo pipefail
source "$(dirname "$0")/../lib/check.sh"
native=$build_root/native/bin/plenvok
windows=$build_root/win64/bin/plenvok.exe
need "$native" "$windows" "$build_root/native/bin/make_pair"
enter_work --wine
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
  else
    echo "$engine: the builds write different archives ($(stat -c %s linux-$engine.pat) and" \
      "$(stat -c %s windows-$engine.pat) bytes)"
    status=1
  fi
done
exit $status
