#!/usr/bin/env bash
# Encodes the same pairs with `plenvok encode` (both engines) and with
# xdelta3 -e, bsdiff and zstd --patch-from (default settings), and prints
# wall time, processor time, peak memory and archive size for each, with our
# ratios against xdelta3.
#
# Pairs: esbuild 0.19.0 -> 0.19.2 (linux-x64 executable), typescript.js
# 5.3.3 -> 5.4.5, and a generated 200 MB pair with scattered edits. The real
# pairs are downloaded once into .cache/pairs/ (tools/fetch_pairs.sh); the
# generated pair is kept in .cache/bench/.
# Wall time is the median of several runs (--runs, default 5) on a
# nanosecond clock, the tools of a pair taking turns run by run; processor
# time and peak memory come from one more run. Each tool is then timed again
# back to back (see measure_back_to_back).
#
# --scaling prints instead how the cost grows with the size of the files:
# for generated pairs of about 10 MB, 100 MB, 400 MB and 1.5 GB (or the
# sizes given with --sizes) whose edits shift the data after them
# (tools/make_pair --shifted, 1.3 edits per MB), the milliseconds per MB of
# the new file for each engine and for xdelta3 -e, our speed against
# xdelta3's, and peak memory split into the process's own (anonymous)
# pages and the pages of files it maps (the system's file cache, which it
# can reclaim), sampled every few milliseconds. Those pairs are large:
# --data DIR keeps them elsewhere. Because the wall time of a shared
# machine says little, the table also gives the ratio of processor times.
# Two more lines per pair give the machine's floor for each engine
# (bench/index_floor.cpp), timed in the same rounds as the tools: the part
# of the time that is this machine's memory and file cache, not our code.
# A second timing of every tool, back to back, shows what a run costs when
# the memory it gets is not fresh to the machine.
#
# --versus OTHER compares this build's plenvok with another plenvok binary
# (an earlier build, say) on one pair, OLD and NEW, with both engines: the
# two take turns run by run and each line gives the medians of their user
# and system processor time and of their wall time.
#   bench/encode_bench.sh [--no-build] [--large-mb N] [--runs N]
#   bench/encode_bench.sh --scaling [--sizes "10 100 400 1536"] [--data DIR] [--no-build] [--runs N]
#   bench/encode_bench.sh --versus OTHER OLD NEW [--no-build] [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/project.sh"
cache=$root/.cache/bench
large_mb=200
runs=5
build=1
scaling=0
versus=
sizes="10 100 400 1536"
data=$cache
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) build=0 ;;
    --large-mb) large_mb=$2; shift ;;
    --runs) runs=$2; shift ;;
    --scaling) scaling=1 ;;
    --sizes) sizes=$2; shift ;;
    --data) data=$2; shift ;;
    --versus) [ $# -ge 4 ] || { echo "encode_bench: --versus needs OTHER OLD NEW" >&2; exit 2; }
              versus=$2 versus_old=$3 versus_new=$4; shift 3 ;;
    *) echo "usage: $0 [--no-build] [--large-mb N] [--runs N] | --scaling [--sizes \"MB...\"] [--data DIR] [--no-build] [--runs N] | --versus OTHER OLD NEW [--no-build] [--runs N]" >&2
       exit 2 ;;
  esac
  shift
done

for tool in xdelta3 bsdiff zstd npm /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "encode_bench: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
if [ $build = 1 ]; then
  "$root/tools/build.sh" native
fi
plenvok=$build_root/native/bin/plenvok
make_pair=$build_root/native/bin/make_pair
index_floor=$build_root/native/bin/index_floor
[ -x "$plenvok" ] && [ -x "$make_pair" ] && [ -x "$index_floor" ] ||
  { echo "encode_bench: build the native configuration first" >&2; exit 1; }

mkdir -p "$cache"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The machine's speed can drift within a minute, so the tools of a pair are
# timed in rounds, one run of each per round, and each tool's wall time is
# the median of its $runs runs. Processor time and peak memory come from one
# more run of each under /usr/bin/time, which also tells whether it worked.
# Each tool's command is in the array named cmd_TOOL (dashes as underscores).
measure_pair() {  # measure_pair TOOL...
  local tool name
  declare -A times=()
  for tool in "$@"; do
    name=cmd_${tool//-/_}[@]
    if ! /usr/bin/time -f '%e %U %S %M' -o "$work/$tool.time" "${!name}" >/dev/null 2>"$work/$tool.err"; then
      echo "failed" >"$work/$tool.time"
    fi
  done
  local i start end
  for ((i = 0; i < runs; i++)); do
    for tool in "$@"; do
      [ "$(cat "$work/$tool.time")" = failed ] && continue
      name=cmd_${tool//-/_}[@]
      start=$(date +%s%N)
      "${!name}" >/dev/null 2>&1
      end=$(date +%s%N)
      times[$tool]+="$(( (end - start) / 1000 )) "
    done
  done
  local median u s m
  for tool in "$@"; do
    [ "$(cat "$work/$tool.time")" = failed ] && continue
    median=$(printf '%s\n' ${times[$tool]} | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
    read -r _ u s m <"$work/$tool.time"
    printf '%.3f %s %s %s\n' "$(awk -v us="$median" 'BEGIN{print us / 1e6}')" "$u" "$s" "$m" >"$work/$tool.time"
  done
}

# The same tools again, each by itself: one run to warm up, then $runs runs
# in a row. A run then starts with what the run before it left behind, its
# own kind of memory freed a moment ago, which this machine backs again far
# faster than memory that another program freed seconds earlier. Appends
# the median wall time to each tool's .time line.
measure_back_to_back() {  # measure_back_to_back TOOL...
  local tool name i start end list median
  for tool in "$@"; do
    [ "$(cat "$work/$tool.time")" = failed ] && continue
    name=cmd_${tool//-/_}[@]
    "${!name}" >/dev/null 2>&1
    list=
    for ((i = 0; i < runs; i++)); do
      start=$(date +%s%N)
      "${!name}" >/dev/null 2>&1
      end=$(date +%s%N)
      list+="$(( (end - start) / 1000 )) "
    done
    median=$(printf '%s\n' $list | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
    awk -v us="$median" '{printf "%s %.3f\n", $0, us / 1e6}' "$work/$tool.time" >"$work/$tool.line"
    mv "$work/$tool.line" "$work/$tool.time"
  done
}

run_scaling() {
  mkdir -p "$data"
  # Runs a command and samples its resident memory every few milliseconds;
  # prints the peaks of its anonymous and its file-backed pages in MiB.
  peak_split() {
    "$@" >/dev/null 2>&1 &
    local pid=$! anon=0 file=0 running=1 key value _
    # Shell built-ins only, so that sampling takes little of the processors.
    while [ $running = 1 ]; do
      running=0
      while read -r key value _; do
        case $key in
          State:) [ "$value" != Z ] && running=1 ;;
          RssAnon:) [ "$value" -gt $anon ] && anon=$value ;;
          RssFile:) [ "$value" -gt $file ] && file=$value ;;
        esac
      done 2>/dev/null </proc/$pid/status || break
      sleep 0.002
    done
    wait $pid || true
    awk -v a=$anon -v f=$file 'BEGIN{printf "%.0f %.0f\n", a/1024, f/1024}'
  }
  printf '%-9s %-16s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n' pair tool "wall s" "cpu s" "ms/MB" "speed/x3" "cpu/x3" \
    "b2b s" "b2b/x3" "own MiB" "files MiB"
  for mb in $sizes; do
    old=$data/shifted-$mb.old new=$data/shifted-$mb.new
    [ -f "$new" ] || "$make_pair" --shifted "$old" "$new" "$mb"
    new_mb=$(awk -v b="$(stat -c %s "$new")" 'BEGIN{print b / 1048576}')
    cmd_plenvok_standard=("$plenvok" encode --quiet --force --engine standard "$old" "$new" "$work/standard.out")
    cmd_plenvok_thalvex=("$plenvok" encode --quiet --force --engine thalvex "$old" "$new" "$work/thalvex.out")
    cmd_xdelta3=(xdelta3 -e -f -s "$old" "$new" "$work/xdelta3.out")
    cmd_floor_standard=("$index_floor" standard "$old" "$new")
    cmd_floor_thalvex=("$index_floor" thalvex "$old" "$new")
    tools=(plenvok-standard plenvok-thalvex xdelta3 floor-standard floor-thalvex)
    measure_pair "${tools[@]}"
    measure_back_to_back "${tools[@]}"
    read -r xw xu xs _ xb <"$work/xdelta3.time"
    for tool in "${tools[@]}"; do
      read -r w u s _ b <"$work/$tool.time"
      name=cmd_${tool//-/_}[@]
      read -r anon file <<<"$(peak_split "${!name}")"
      speed=- cpu_speed=- b2b_speed=-
      if [[ $tool == plenvok-* || $tool == floor-* ]]; then
        speed=$(awk -v a="$xw" -v b="$w" 'BEGIN{printf "%.1fx", a/b}')
        cpu_speed=$(awk -v a="$xu" -v b="$xs" -v c="$u" -v d="$s" 'BEGIN{printf "%.1fx", (c+d>0 ? (a+b)/(c+d) : 0)}')
        b2b_speed=$(awk -v a="$xb" -v b="$b" 'BEGIN{printf "%.1fx", a/b}')
      fi
      printf '%-9s %-16s %9s %9s %9.1f %9s %9s %9s %9s %9s %9s\n' "${mb} MB" "$tool" "$w" \
        "$(awk -v u="$u" -v s="$s" 'BEGIN{printf "%.2f", u+s}')" "$(awk -v w="$w" -v m="$new_mb" 'BEGIN{print w * 1000 / m}')" \
        "$speed" "$cpu_speed" "$b" "$b2b_speed" "$anon" "$file"
    done
    for engine in standard thalvex; do
      "$plenvok" decode --quiet --force "$old" "$work/$engine.out" "$work/rebuilt" >/dev/null 2>&1 &&
        cmp -s "$work/rebuilt" "$new" || echo "${mb} MB: the $engine archive does not rebuild the target!"
      rm -f "$work/rebuilt"
    done
  done
  echo "ms/MB: median wall time per MB of the new file; speed/x3: xdelta3's wall time divided by ours;"
  echo "cpu/x3: xdelta3's processor time (user + system, one run) divided by ours."
  echo "b2b s: median wall time of each tool's runs back to back, after one to warm up (the figure our code controls:"
  echo "the memory a run gets was freed by the run before it a moment ago); b2b/x3: xdelta3's divided by ours."
  echo "own MiB / files MiB: peak anonymous and file-backed resident memory, sampled every few ms in one more run."
  echo "floor-ENGINE: what this machine charges for the work that indexing every block cannot avoid (bench/index_floor.cpp:"
  echo "mapping the files in, fresh memory for the index, one random cache line per block; no hashing, search or output)."
  echo "Its speed/x3 is the most that any encoder indexing every block could reach here, in this run."
}
# Medians of user and system processor time and of wall time, taking turns.
run_versus() {
  local engine bin label i f
  printf '%-10s %-28s %9s %9s %9s\n' engine binary "user s" "sys s" "wall s"
  for engine in standard thalvex; do
    for ((i = 0; i < runs; i++)); do
      for label in this other; do
        bin=$plenvok
        [ $label = other ] && bin=$versus
        /usr/bin/time -a -f '%U %S %e' -o "$work/$label.times" \
          "$bin" encode --quiet --engine $engine "$versus_old" "$versus_new" "$work/$label.out" >/dev/null 2>&1 ||
          { echo "encode_bench: $bin failed on the pair" >&2; exit 1; }
      done
    done
    median() { awk -v k="$1" '{print $k}' "$2" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
    for label in this other; do
      f=$work/$label.times
      bin=$plenvok
      [ $label = other ] && bin=$versus
      [ $label = this ] && bin="this build"
      printf '%-10s %-28s %9s %9s %9s\n' $engine "$bin" \
        "$(median 1 "$f")" "$(median 2 "$f")" "$(median 3 "$f")"
      rm -f "$f"
    done
    cmp -s "$work/this.out" "$work/other.out" || echo "$engine: the two archives differ"
  done
  echo "medians of $runs runs each, the two binaries taking turns; user and system time are what a shared machine measures best."
}

if [ $scaling = 1 ]; then
  run_scaling
  exit 0
fi
if [ -n "$versus" ]; then
  run_versus
  exit 0
fi

pairs=$("$root/tools/fetch_pairs.sh") || { echo "encode_bench: the real pairs could not be downloaded" >&2; exit 1; }
if [ ! -f "$cache/edited-$large_mb.new" ]; then
  "$make_pair" "$cache/edited-$large_mb.old" "$cache/edited-$large_mb.new" "$large_mb"
fi

printf '%-22s %-16s %9s %9s %10s %12s %9s %9s %9s %9s\n' pair tool "wall s" "cpu s" "peak MB" "archive B" "speed/x3" "mem/x3" \
  "b2b s" "b2b/x3"
run_pair() {  # run_pair LABEL SOURCE TARGET
  local label=$1 source=$2 target=$3
  # How the system caches a file depends on what read it in (whole-file
  # read-ahead leaves it in 4 KiB pages, for instance), and the tools' speed
  # with it: every pair starts uncached, and the first run reads it in.
  dd if="$source" iflag=nocache count=0 status=none
  dd if="$target" iflag=nocache count=0 status=none
  local tools=(plenvok-standard plenvok-thalvex xdelta3 zstd-patch-from bsdiff)
  local size; size=$(stat -c %s "$source")
  local timed=()
  cmd_plenvok_standard=("$plenvok" encode --quiet --force --engine standard "$source" "$target" "$work/plenvok-standard.out")
  cmd_plenvok_thalvex=("$plenvok" encode --quiet --force --engine thalvex "$source" "$target" "$work/plenvok-thalvex.out")
  cmd_xdelta3=(xdelta3 -e -f -s "$source" "$target" "$work/xdelta3.out")
  cmd_zstd_patch_from=(zstd -q -f --patch-from="$source" "$target" -o "$work/zstd-patch-from.out")
  cmd_bsdiff=(bsdiff "$source" "$target" "$work/bsdiff.out")
  for tool in "${tools[@]}"; do
    rm -f "$work/$tool.out"
    # bsdiff's suffix sort needs about 17 bytes per source byte: skipped on large inputs.
    if [ $tool = bsdiff ] && [ "$size" -gt $((64 << 20)) ]; then echo skipped >"$work/$tool.time"; continue; fi
    timed+=("$tool")
  done
  measure_pair "${timed[@]}"
  measure_back_to_back "${timed[@]}"
  read -r xw xu xs xm xb <"$work/xdelta3.time" || true
  for tool in "${tools[@]}"; do
    local line; line=$(cat "$work/$tool.time")
    if [ "$line" = skipped ] || [ "$line" = failed ]; then
      printf '%-22s %-16s %s\n' "$label" "$tool" "$line"; continue
    fi
    read -r w u s m b <<<"$line"
    local bytes; bytes=$(stat -c %s "$work/$tool.out")
    local cpu; cpu=$(awk -v u="$u" -v s="$s" 'BEGIN{printf "%.2f", u+s}')
    local speed=- mem=- b2b_speed=-
    if [[ $tool == plenvok-* ]]; then
      speed=$(awk -v a="$xw" -v b="$w" 'BEGIN{printf "%.1fx", (b>0 ? a/b : 0)}')
      mem=$(awk -v a="$m" -v b="$xm" 'BEGIN{printf "%.2f", a/b}')
      b2b_speed=$(awk -v a="$xb" -v b="$b" 'BEGIN{printf "%.1fx", (b>0 ? a/b : 0)}')
    fi
    printf '%-22s %-16s %9s %9s %10.1f %12s %9s %9s %9s %9s\n' "$label" "$tool" "$w" "$cpu" "$(awk -v m="$m" 'BEGIN{print m/1024}')" \
      "$bytes" "$speed" "$mem" "$b" "$b2b_speed"
  done
  # Our archives must rebuild the target (when the decoder is built in).
  if "$plenvok" decode --help >/dev/null 2>&1; then
    for engine in standard thalvex; do
      rm -f "$work/rebuilt"
      "$plenvok" decode --quiet "$source" "$work/plenvok-$engine.out" "$work/rebuilt" >/dev/null 2>&1 &&
        cmp -s "$work/rebuilt" "$target" || echo "$label: the $engine archive does not rebuild the target!"
    done
  fi
}

run_pair "esbuild 0.19.0-0.19.2" "$pairs/esbuild-0.19.0" "$pairs/esbuild-0.19.2"
run_pair "typescript 5.3.3-5.4.5" "$pairs/typescript-5.3.3.js" "$pairs/typescript-5.4.5.js"
run_pair "edited ${large_mb} MB" "$cache/edited-$large_mb.old" "$cache/edited-$large_mb.new"
echo "speed/x3: xdelta3's wall time divided by ours (above 1: we are faster); mem/x3: our peak memory over xdelta3's."
echo "wall s: median of $runs runs; it depends on the machine's load (plenvok uses two threads). cpu s: user plus system time of one run."
echo "b2b s: median of $runs runs of each tool back to back, after one to warm up; b2b/x3: xdelta3's divided by ours."
