#!/usr/bin/env bash
# Sets up what is missing, builds, and shows Plenvok at work:
#   1. the command-line tool makes a patch from a sample pair of files,
#      describes it, and rebuilds the new file from the old one and the patch;
#   2. the desktop program starts (under Wine; without a display, under a
#      virtual one, with a screenshot saved and its path printed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/project.sh"
echo "setting up: the Debian packages the build and the demonstration need"
"$root/tools/setup.sh"
"$root/tools/build.sh" native win64

plenvok=$build_root/native/bin/plenvok
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A sample pair: an old file and a new version with scattered edits.
"$build_root/native/bin/make_pair" --edits 40 "$work/app-1.0.bin" "$work/app-1.1.bin" 3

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
