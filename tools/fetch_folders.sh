#!/usr/bin/env bash
# Downloads the real package folders used by the patch-set tests and
# benchmark into .cache/folders/ (git-ignored): three releases of the
# typescript package (116 files) and of the @esbuild/win32-x64 package (a
# real Windows executable). Does nothing for folders already there; prints
# the folder. Fails quietly (exit 1) when offline.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/.cache/folders
mkdir -p "$dir"
fetch() {  # package version folder-name
  local out=$dir/$3
  [ -d "$out" ] && return 0
  local work; work=$(mktemp -d)
  (cd "$work" && npm pack --silent "$1@$2" >/dev/null 2>&1) || { rm -rf "$work"; return 1; }
  mkdir -p "$work/unpacked" && tar -xzf "$work"/*.tgz -C "$work/unpacked" 2>/dev/null &&
    mv "$work/unpacked/package" "$out"
  local ok=$?
  rm -rf "$work"
  return $ok
}
status=0
for version in 5.2.2 5.3.3 5.4.5; do fetch typescript $version typescript-$version || status=1; done
for version in 0.19.0 0.19.2 0.20.0; do fetch @esbuild/win32-x64 $version esbuild-win32-x64-$version || status=1; done
echo "$dir"
exit $status
