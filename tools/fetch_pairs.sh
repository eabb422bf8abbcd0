#!/usr/bin/env bash
# Downloads the real file pairs used by round-trip tests and benchmarks into
# .cache/pairs/ (git-ignored): two releases of a 9 MB executable and of a
# 9 MB JavaScript file. Does nothing for pairs already there; prints the
# folder. Fails quietly (exit 1) when offline.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/.cache/pairs
mkdir -p "$dir"
fetch() {  # package version path-in-tarball output-name
  local out=$dir/$4
  [ -s "$out" ] && return 0
  local work; work=$(mktemp -d)
  (cd "$work" && npm pack --silent "$1@$2" >/dev/null 2>&1) || { rm -rf "$work"; return 1; }
  tar -xzf "$work"/*.tgz -C "$work" "package/$3" 2>/dev/null && mv "$work/package/$3" "$out"
  local ok=$?
  rm -rf "$work"
  return $ok
}
status=0
fetch @esbuild/linux-x64 0.19.0 bin/esbuild esbuild-0.19.0 || status=1
fetch @esbuild/linux-x64 0.19.2 bin/esbuild esbuild-0.19.2 || status=1
fetch typescript 5.3.3 lib/typescript.js typescript-5.3.3.js || status=1
fetch typescript 5.4.5 lib/typescript.js typescript-5.4.5.js || status=1
echo "$dir"
exit $status
