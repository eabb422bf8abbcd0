#!/usr/bin/env bash
# Sets up what is missing, builds, and shows Plenvok at work:
#   1. the command-line tool makes a patch from a sample pair of files,
#      describes it, and rebuilds the new file from the old one and the patch;
#   2. the desktop program starts (under Wine; without a display, under a
#      virtual one, with a screenshot saved and its path printed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_ROOT=${BUILD_ROOT:-$root/build}
"$root/tools/setup.sh"
"$root/tools/build.sh" native
[ -x "$root/tools/show-app.sh" ] && "$root/tools/build.sh" win64

plenvok=$BUILD_ROOT/native/bin/plenvok
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A sample pair: an old file and a new version with a few scattered edits.
python3 - "$work" <<'PY'
import random, sys
random.seed(2190)
old = bytearray(random.randbytes(3 << 20))
new = bytearray(old)
for _ in range(40):
    at = random.randrange(len(new) - 4096)
    new[at:at + random.randrange(16, 4096)] = random.randbytes(random.randrange(16, 4096))
new += random.randbytes(50000)
open(f"{sys.argv[1]}/app-1.0.bin", "wb").write(old)
open(f"{sys.argv[1]}/app-1.1.bin", "wb").write(new)
PY

step() { printf '\n\033[1m$ %s\033[0m\n' "$*"; "$@"; }
cd "$work"
step ls -l app-1.0.bin app-1.1.bin
step "$plenvok" encode --engine thalvex --source-version 1.0 --target-version 1.1 app-1.0.bin app-1.1.bin app.patch
step ls -l app.patch
step "$plenvok" info app.patch app-1.0.bin
step "$plenvok" decode app-1.0.bin app.patch rebuilt.bin
step cmp app-1.1.bin rebuilt.bin && echo "rebuilt.bin is identical to app-1.1.bin"

if [ -x "$root/tools/show-app.sh" ]; then
  printf '\n\033[1mStarting the desktop program\033[0m\n'
  "$root/tools/show-app.sh"
fi
