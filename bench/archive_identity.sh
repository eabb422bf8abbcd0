#!/usr/bin/env bash
# Checks that this build's encoder writes the same archives, byte for byte,
# as another plenvok binary (an earlier build): a change that only makes the
# encoder faster or leaner must not change a single archive.
#
# Both encode every pair with both engines at several levels:
#   - the real pairs (tools/fetch_pairs.sh): text and an executable, whose
#     common blocks overflow the buckets at low levels;
#   - generated pairs (tools/make_pair), with edits that shift the data after
#     them and with edits that do not, at sizes that give each layout of the
#     index's buckets (heads only, one filter word, several);
#   - tiny pairs, shorter than a block and than a hashed window;
#   - with --large-mb N, a shifted pair of N MB too (kept in .cache/bench/,
#     or in --data DIR).
# Prints one line per archive that differs and a summary; exits 1 when any
# differs or fails.
#   bench/archive_identity.sh [--no-build] [--large-mb N] [--data DIR] OTHER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/project.sh"
data=$root/.cache/bench
build=1
large_mb=
other=
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) build=0 ;;
    --large-mb) large_mb=$2; shift ;;
    --data) data=$2; shift ;;
    -*) echo "usage: $0 [--no-build] [--large-mb N] [--data DIR] OTHER" >&2; exit 2 ;;
    *) other=$1 ;;
  esac
  shift
done
[ -f "$other" ] && [ -x "$other" ] || { echo "usage: $0 [--no-build] [--large-mb N] [--data DIR] OTHER (a plenvok binary)" >&2; exit 2; }
if [ $build = 1 ]; then
  "$root/tools/build.sh" native
fi
plenvok=$build_root/native/bin/plenvok
make_pair=$build_root/native/bin/make_pair
[ -x "$plenvok" ] && [ -x "$make_pair" ] || { echo "archive_identity: build the native configuration first" >&2; exit 1; }

pairs=$("$root/tools/fetch_pairs.sh") || { echo "archive_identity: the real pairs could not be downloaded" >&2; exit 1; }
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Generated pairs: NAME OPTIONS SIZE.
generate() {
  local name=$1 size=$3 options=$2
  [ -f "$data/$name.new" ] || "$make_pair" $options "$data/$name.old" "$data/$name.new" "$size" >/dev/null
}
generate identity-edited-20 "" 20
generate identity-shifted-20 --shifted 20
generate identity-shifted-100 --shifted 100
generate identity-shifted-300 --shifted 300
head -c 10 "$data/identity-edited-20.old" >"$work/tiny-10.old"
head -c 23 "$data/identity-edited-20.new" >"$work/tiny-23.new"

# Pair lines: OLD NEW LEVELS.
list=(
  "$pairs/esbuild-0.19.0 $pairs/esbuild-0.19.2 0 4 7 10"
  "$pairs/typescript-5.3.3.js $pairs/typescript-5.4.5.js 0 4 7 10"
  "$data/identity-edited-20.old $data/identity-edited-20.new 0 4 10"
  "$data/identity-shifted-20.old $data/identity-shifted-20.new 0 4 10"
  "$data/identity-shifted-100.old $data/identity-shifted-100.new 4"
  "$data/identity-shifted-300.old $data/identity-shifted-300.new 0 4"
  "$work/tiny-10.old $work/tiny-23.new 4"
  "$work/tiny-23.new $work/tiny-10.old 4"
)
if [ -n "$large_mb" ]; then
  generate "shifted-$large_mb" --shifted "$large_mb"
  list+=("$data/shifted-$large_mb.old $data/shifted-$large_mb.new 4")
fi

checked=0 differing=0
for line in "${list[@]}"; do
  read -r old new levels <<<"$line"
  for level in $levels; do
    for engine in standard thalvex; do
      ours=$work/ours.pv theirs=$work/theirs.pv
      rm -f "$ours" "$theirs"
      "$plenvok" encode --quiet --engine $engine --level "$level" "$old" "$new" "$ours" >/dev/null 2>&1 || true
      "$other" encode --quiet --engine $engine --level "$level" "$old" "$new" "$theirs" >/dev/null 2>&1 || true
      checked=$((checked + 1))
      if [ ! -f "$ours" ] || [ ! -f "$theirs" ] || ! cmp -s "$ours" "$theirs"; then
        differing=$((differing + 1))
        echo "differs: $(basename "$new") $engine level $level ($(stat -c %s "$ours" 2>/dev/null || echo none) against $(stat -c %s "$theirs" 2>/dev/null || echo none) bytes)"
      fi
    done
  done
done
echo "archive_identity: $checked archives compared, $differing differ"
[ $differing = 0 ]
