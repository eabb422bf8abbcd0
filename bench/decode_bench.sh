#!/usr/bin/env bash
# Decoding speed on real file pairs: plenvok decode against xdelta3 -d,
# bspatch and zstd -d --patch-from, with a plain copy of the target (cp) as
# the floor, and a copy that is then flushed to disk as our result is (cp +
# flush). The tools take turns, one run each per round; prints the median
# wall and processor times of the runs, the peak memory and our ratios. Archives are made once per pair (not timed); zstd gets its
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
source "$root/tools/lib/project.sh"
"$root/tools/build.sh" native
plenvok=$build_root/native/bin/plenvok
copy_and_flush=$build_root/native/bin/copy_and_flush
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

# Processor time (user + system, milliseconds) of the processes this shell
# ran and waited for, from two snapshots of `times` taken in this shell (a
# subshell would count only its own children) and read after both.
children_ms_between() {  # children_ms_between BEFORE AFTER
  awk 'FNR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] }
                  if (NR == FNR) before = t; else after = t }
       END { printf "%.0f\n", (after - before) * 1000 }' "$1" "$2"
}

# Median of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-12s %-22s %9s %9s %9s %9s %12s %9s %8s\n' pair tool "median s" "best s" "cpu s" "peak MiB" "patch bytes" "ours vs" "cpu vs"
# decode_pair NAME OLD NEW [large]: a large pair leaves out bspatch and zstd
# (whose encoders need too much memory or time for it).
# The machine's speed drifts, so the tools take turns: each round runs every
# tool once, starting with a different one each round, and each tool's wall
# and processor times are the medians of its runs.
decode_pair() {
  local name=$1 old=$2 new=$3 large=${4:-}
  rm -f "$work"/*.pat "$work"/*.vcdiff "$work"/*.bsdiff "$work"/*.zst
  "$plenvok" encode --quiet --force "$old" "$new" "$work/std.pat"
  "$plenvok" encode --quiet --force --engine thalvex "$old" "$new" "$work/thx.pat"
  xdelta3 -e -f -s "$old" "$new" "$work/x.vcdiff"
  if [ -z "$large" ]; then
    bsdiff "$old" "$new" "$work/b.bsdiff"
    zstd -q -f -19 --long=27 2>/dev/null --patch-from="$old" "$new" -o "$work/z.zst"
  fi
  # Warm the page cache.
  cat "$old" "$new" "$work"/*.pat >/dev/null

  local labels=() patches=() commands=()
  add_tool() {  # label patch-file command...
    labels+=("$1")
    patches+=("$2")
    shift 2
    commands+=("$(printf '%q ' "$@")")
  }
  add_tool "plenvok (standard)" "$work/std.pat" "$plenvok" decode --quiet --force "$old" "$work/std.pat" "$work/out"
  add_tool "plenvok (thalvex)" "$work/thx.pat" "$plenvok" decode --quiet --force "$old" "$work/thx.pat" "$work/out"
  add_tool "xdelta3 -d" "$work/x.vcdiff" xdelta3 -d -f -s "$old" "$work/x.vcdiff" "$work/out"
  if [ -z "$large" ]; then
    add_tool "bspatch" "$work/b.bsdiff" bspatch "$old" "$work/out" "$work/b.bsdiff"
    add_tool "zstd -d --patch-from" "$work/z.zst" zstd -q -d -f --long=27 --patch-from="$old" "$work/z.zst" -o "$work/out"
  fi
  add_tool "cp + flush (floor)" "" "$copy_and_flush" "$new" "$work/out"
  add_tool "cp (floor)" "" cp "$new" "$work/out"

  local count=${#labels[@]} round k t start end
  rm -f "$work"/run.*
  for ((round = 0; round < runs; round++)); do
    for ((k = 0; k < count; k++)); do
      t=$(( (round + k) % count ))
      rm -f "$work/out"
      times >"$work/before"
      start=${EPOCHREALTIME/./}
      eval "${commands[$t]}" >/dev/null 2>&1
      end=${EPOCHREALTIME/./}
      times >"$work/after"
      echo $(( end - start )) >>"$work/run.$t.wall"
      children_ms_between "$work/before" "$work/after" >>"$work/run.$t.cpu"
    done
  done

  local wall=() best=() cpu=()
  for ((t = 0; t < count; t++)); do
    wall[t]=$(median <"$work/run.$t.wall")
    best[t]=$(sort -n "$work/run.$t.wall" | head -n 1)
    cpu[t]=$(median <"$work/run.$t.cpu")
  done
  for ((t = 0; t < count; t++)); do
    local peak size
    peak=$(eval "peak_kib ${commands[$t]}")
    size=$( [ -n "${patches[t]}" ] && stat -c %s "${patches[t]}" || echo -)
    printf '%-12s %-22s %9.4f %9.4f %9.4f %9.1f %12s %8.2fx %7.2fx\n' "$name" "${labels[t]}" \
      "$(bc -l <<<"${wall[t]} / 1000000")" "$(bc -l <<<"${best[t]} / 1000000")" "$(bc -l <<<"${cpu[t]} / 1000")" \
      "$(bc -l <<<"$peak / 1024")" "$size" "$(bc -l <<<"${wall[0]} / ${wall[t]}")" \
      "$(bc -l <<<"${cpu[0]} / (${cpu[t]} + (${cpu[t]} == 0))")"
  done
  # Check that our decode produced the target.
  "$plenvok" decode --quiet --force "$old" "$work/std.pat" "$work/out" && cmp -s "$work/out" "$new" \
    || { echo "decode_bench: plenvok did not rebuild $new" >&2; exit 1; }
}
for pair in "esbuild esbuild-0.19.0 esbuild-0.19.2" "typescript typescript-5.3.3.js typescript-5.4.5.js"; do
  read -r name from to <<<"$pair"
  decode_pair "$name" "$pairs/$from" "$pairs/$to"
done
if [ -n "$large_mb" ]; then
  mkdir -p "$data"
  [ -f "$data/shifted-$large_mb.new" ] ||
    "$build_root/native/bin/make_pair" --shifted "$data/shifted-$large_mb.old" "$data/shifted-$large_mb.new" "$large_mb"
  decode_pair "${large_mb} MB" "$data/shifted-$large_mb.old" "$data/shifted-$large_mb.new" large
fi
echo "'ours vs' = plenvok (standard) median wall time / that tool's (below 1: we are faster); 'cpu vs' the same"
echo "for processor time (user + system, median of the runs). 'cp + flush' copies as cp does and then flushes"
echo "the file and its folder, as plenvok decode does before and after it names its result."
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores: $(nproc))"
