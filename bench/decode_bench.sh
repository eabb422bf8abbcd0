#!/usr/bin/env bash
# Decoding speed on real file pairs: plenvok decode against xdelta3 -d,
# bspatch and zstd -d --patch-from, with a plain copy of the target (cp) as
# the floor. Prints the median wall time of several runs, the peak memory and
# our ratios. Archives are made once per pair (not timed); zstd gets its
# long-distance window so that it can reference the whole old file.
# --large-mb N adds a generated pair of N MB whose edits shift the data
# after them (tools/make_pair --shifted), kept in --data DIR (default
# .cache/bench), decoded by plenvok and xdelta3 -d only.
#   bench/decode_bench.sh [runs] [--large-mb N] [--data DIR]   (default 11 runs per tool)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=11
large_mb=
data=$root/.cache/bench
while [ $# -gt 0 ]; do
  case $1 in
    --large-mb) large_mb=$2; shift ;;
    --data) data=$2; shift ;;
    [0-9]*) runs=$1 ;;
    *) echo "usage: $0 [runs] [--large-mb N] [--data DIR]" >&2; exit 2 ;;
  esac
  shift
done
export BUILD_ROOT=${BUILD_ROOT:-$root/build}
"$root/tools/build.sh" native
plenvok=$BUILD_ROOT/native/bin/plenvok
pairs=$("$root/tools/fetch_pairs.sh") || { echo "decode_bench: the real pairs could not be downloaded" >&2; exit 1; }
for tool in xdelta3 bsdiff bspatch zstd /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "decode_bench: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Peak memory (KiB) of one run.
peak_kib() {
  rm -f "$work/out"
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>&1
  tail -n 1 "$work/time"
}

# Median and best wall seconds of `runs` runs (nanosecond clock).
wall_times() {
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    rm -f "$work/out"
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  local sorted; sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  local median best
  median=$(sed -n "$(( (runs + 1) / 2 ))p" <<<"$sorted")
  best=$(head -n 1 <<<"$sorted")
  printf '%.4f %.4f\n' "$(bc <<<"scale=6; $median / 1000000")" "$(bc <<<"scale=6; $best / 1000000")"
}

printf '%-12s %-22s %9s %9s %9s %12s %9s\n' pair tool "median s" "best s" "peak MiB" "patch bytes" "ours vs"
# decode_pair NAME OLD NEW [large]: a large pair leaves out bspatch and zstd
# (whose encoders need too much memory or time for it).
decode_pair() {
  local name=$1 old=$2 new=$3 large=${4:-}
  rm -f "$work"/*.pat "$work"/*.vcdiff "$work"/*.bsdiff "$work"/*.zst
  "$plenvok" encode --quiet "$old" "$new" "$work/std.pat"
  "$plenvok" encode --quiet --engine thalvex "$old" "$new" "$work/thx.pat"
  xdelta3 -e -f -s "$old" "$new" "$work/x.vcdiff"
  if [ -z "$large" ]; then
    bsdiff "$old" "$new" "$work/b.bsdiff"
    zstd -q -f -19 --long=27 2>/dev/null --patch-from="$old" "$new" -o "$work/z.zst"
  fi
  # Warm the page cache.
  cat "$old" "$new" "$work"/*.pat >/dev/null

  declare -A wall best peak size
  run_tool() {  # label patch-file command...
    local label=$1 patch=$2; shift 2
    read -r "wall[$label]" "best[$label]" <<<"$(wall_times "$@")"
    peak[$label]=$(bc <<<"scale=1; $(peak_kib "$@") / 1024")
    size[$label]=$( [ -n "$patch" ] && stat -c %s "$patch" || echo -)
  }
  run_tool "plenvok (standard)" "$work/std.pat" "$plenvok" decode --quiet --force "$old" "$work/std.pat" "$work/out"
  run_tool "plenvok (thalvex)" "$work/thx.pat" "$plenvok" decode --quiet --force "$old" "$work/thx.pat" "$work/out"
  run_tool "xdelta3 -d" "$work/x.vcdiff" xdelta3 -d -f -s "$old" "$work/x.vcdiff" "$work/out"
  local labels=("plenvok (standard)" "plenvok (thalvex)" "xdelta3 -d")
  if [ -z "$large" ]; then
    run_tool "bspatch" "$work/b.bsdiff" bspatch "$old" "$work/out" "$work/b.bsdiff"
    run_tool "zstd -d --patch-from" "$work/z.zst" zstd -q -d -f --long=27 --patch-from="$old" "$work/z.zst" -o "$work/out"
    labels+=("bspatch" "zstd -d --patch-from")
  fi
  run_tool "cp (floor)" "" cp "$new" "$work/out"
  labels+=("cp (floor)")
  ours=${wall["plenvok (standard)"]}
  for label in "${labels[@]}"; do
    ratio=$(bc <<<"scale=2; $ours / ${wall[$label]}")
    printf '%-12s %-22s %9s %9s %9s %12s %8sx\n' "$name" "$label" "${wall[$label]}" "${best[$label]}" "${peak[$label]}" \
      "${size[$label]}" "$ratio"
  done
  # Check that our decode produced the target.
  "$plenvok" decode --quiet --force "$old" "$work/std.pat" "$work/out" && cmp -s "$work/out" "$new" \
    || { echo "decode_bench: plenvok did not rebuild $new" >&2; exit 1; }
  unset wall best peak size
}
for pair in "esbuild esbuild-0.19.0 esbuild-0.19.2" "typescript typescript-5.3.3.js typescript-5.4.5.js"; do
  read -r name from to <<<"$pair"
  decode_pair "$name" "$pairs/$from" "$pairs/$to"
done
if [ -n "$large_mb" ]; then
  mkdir -p "$data"
  [ -f "$data/shifted-$large_mb.new" ] ||
    "$BUILD_ROOT/native/bin/make_pair" --shifted "$data/shifted-$large_mb.old" "$data/shifted-$large_mb.new" "$large_mb"
  decode_pair "${large_mb} MB" "$data/shifted-$large_mb.old" "$data/shifted-$large_mb.new" large
fi
echo "'ours vs' = plenvok (standard) median wall time / that tool's (below 1: we are faster); load: $(cut -d' ' -f1-3 /proc/loadavg)"
