#!/usr/bin/env bash
# Patch sets against HDiffPatch's directory diff: `plenvok encode` of whole
# package folders beside `hdiffz -m` and `hdiffz -s` (zlib, two threads), and
# applying them (`plenvok decode` in place, `hpatchz`). HDiffPatch is built
# from ../shared/peers/ (its own build script) into .cache/peers/, for this
# comparison only; the folders are downloaded once by tools/fetch_folders.sh.
#
# Folders: typescript 5.3.3 -> 5.4.5 (116 files), the same with 5.2.2 as a
# second old version (plenvok only: hdiffz takes one old folder), and
# @esbuild/win32-x64 0.19.2 -> 0.20.0 (a real Windows executable).
# Wall time is the median of several runs (--runs, default 5), the tools
# taking turns run by run; processor time and peak memory come from one more
# run under /usr/bin/time. Goals (typescript, one old version): plenvok at
# least 5x faster than hdiffz -m and 3x faster than hdiffz -s, the set at
# most 150,000 bytes.
#
# --scaling instead encodes generated product folders (tools/make_folder:
# a few thousand files, some large, shifting edits, files added, removed
# and moved, subfolders) of 256 MB, 512 MB and 1 GB (or --sizes, in MB),
# and prints time per GB and peak memory: time should grow linearly with
# the size, memory stay near what one file needs per thread. --data DIR
# keeps those folders elsewhere (they take twice their size).
#   bench/set_bench.sh [--no-build] [--runs N]
#   bench/set_bench.sh --scaling [--sizes "256 512 1024"] [--data DIR] [--no-build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/project.sh"
runs=5
build=1
scaling=0
sizes="256 512 1024"
data=$root/.cache/bench
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) build=0 ;;
    --runs) runs=$2; shift ;;
    --scaling) scaling=1 ;;
    --sizes) sizes=$2; shift ;;
    --data) data=$2; shift ;;
    *) echo "usage: $0 [--no-build] [--runs N] | --scaling [--sizes \"MB...\"] [--data DIR] [--no-build]" >&2; exit 2 ;;
  esac
  shift
done
[ -x /usr/bin/time ] || { echo "set_bench: /usr/bin/time is missing (tools/setup.sh installs it)" >&2; exit 1; }
[ $build = 1 ] && "$root/tools/build.sh" native
plenvok=$build_root/native/bin/plenvok
make_folder=$build_root/native/bin/make_folder
[ -x "$plenvok" ] && [ -x "$make_folder" ] || { echo "set_bench: build the native configuration first" >&2; exit 1; }
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

# One run of a command under /usr/bin/time: "wall cpu KiB", or "failed".
timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { echo failed; return; }
  read -r w u s m <"$work/time"
  awk -v w="$w" -v u="$u" -v s="$s" -v m="$m" 'BEGIN{printf "%s %.2f %d\n", w, u + s, m}'
}

if [ $scaling = 1 ]; then
  mkdir -p "$data"
  printf '%-8s %9s %9s %9s %9s %12s %11s\n' size "wall s" "cpu s" "s/GB" "MiB peak" "set bytes" "apply s"
  for mb in $sizes; do
    old=$data/folder-$mb.old new=$data/folder-$mb.new
    [ -d "$new" ] || "$make_folder" "$old" "$new" "$mb"
    read -r w c m <<<"$(timed "$plenvok" encode --quiet "$old" "$new" "$work/set.pvks")"
    [ "$w" != failed ] || { echo "encoding the $mb MB folder failed: $(cat "$work/err")"; exit 1; }
    rm -rf "$work/applied" && cp -a "$old" "$work/applied"
    read -r aw _ <<<"$(timed "$plenvok" decode --quiet --no-backup "$work/applied" "$work/set.pvks")"
    diff -r "$work/applied" "$new" >/dev/null || echo "the $mb MB folder did not come out as the new one!"
    printf '%-8s %9s %9s %9.1f %9d %12d %11s\n' "$mb MB" "$w" "$c" "$(awk -v w="$w" -v mb="$mb" 'BEGIN{print w * 1024 / mb}')" \
      $((m / 1024)) "$(stat -c %s "$work/set.pvks")" "$aw"
    rm -rf "$work/applied"
  done
  echo "s/GB: wall time per GB of the old folder; MiB peak: the encoder's largest resident memory."
  exit 0
fi

"$root/tools/fetch_folders.sh" >/dev/null || { echo "set_bench: the package folders could not be downloaded" >&2; exit 1; }
bash "$root/../shared/peers/build-hdiffz.sh" "$root/.cache/peers" >/dev/null
hdiffz=$root/.cache/peers/hdiffz hpatchz=$root/.cache/peers/hpatchz
folders=$root/.cache/folders

# measure NAME OLD NEW: the tools on one pair of folders, in rounds.
measure() {
  local name=$1 old=$2 new=$3 tool i start end
  declare -A cmd=(
    [plenvok]="$plenvok encode --quiet $old $new $work/set.pvks"
    [hdiffz-m]="$hdiffz -m -c-zlib -p-2 -f $old $new $work/m.hdiff"
    [hdiffz-s]="$hdiffz -s -c-zlib -p-2 -f $old $new $work/s.hdiff"
  )
  declare -A times=() once=()
  for tool in plenvok hdiffz-m hdiffz-s; do once[$tool]=$(timed ${cmd[$tool]}); done
  for ((i = 0; i < runs; i++)); do
    for tool in plenvok hdiffz-m hdiffz-s; do
      start=$(date +%s%N)
      ${cmd[$tool]} >/dev/null 2>&1
      end=$(date +%s%N)
      times[$tool]+="$(( (end - start) / 1000 )) "
    done
  done
  declare -A size=([plenvok]=$(stat -c %s "$work/set.pvks") [hdiffz-m]=$(stat -c %s "$work/m.hdiff")
                   [hdiffz-s]=$(stat -c %s "$work/s.hdiff"))
  declare -A wall=()
  for tool in plenvok hdiffz-m hdiffz-s; do
    wall[$tool]=$(printf '%s\n' ${times[$tool]} | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  done
  for tool in plenvok hdiffz-m hdiffz-s; do
    read -r _ c m <<<"${once[$tool]}"
    printf '%-22s %-9s %9.3f %8s %9d %10d %s\n' "$name" "$tool" "$(awk -v us="${wall[$tool]}" 'BEGIN{print us / 1e6}')" \
      "$c" $((m / 1024)) "${size[$tool]}" \
      "$([ $tool = plenvok ] && awk -v p="${wall[plenvok]}" -v a="${wall[hdiffz-m]}" -v b="${wall[hdiffz-s]}" \
           'BEGIN{printf "%.1fx faster than -m, %.1fx than -s", a / p, b / p}')"
  done
  # Applying: plenvok in place (flushed and journaled), hpatchz into a new folder.
  rm -rf "$work/applied" "$work/hpatched" && cp -a "$old" "$work/applied"
  read -r pw _ <<<"$(timed "$plenvok" decode --quiet --no-backup "$work/applied" "$work/set.pvks")"
  diff -r "$work/applied" "$new" >/dev/null || echo "$name: plenvok's update differs from the new folder!"
  read -r hw _ <<<"$(timed "$hpatchz" -f "$old" "$work/m.hdiff" "$work/hpatched")"
  printf '%-22s %-9s %9s   apply in place (hpatchz -m into a new folder: %s s)\n' "$name" plenvok "$pw" "$hw"
  chmod -R u+w "$work/applied" "$work/hpatched" 2>/dev/null || true
  rm -rf "$work/applied" "$work/hpatched"
}

printf '%-22s %-9s %9s %8s %9s %10s\n' folders tool "wall s" "cpu s" "MiB peak" bytes
measure "typescript 5.3.3-5.4.5" "$folders/typescript-5.3.3" "$folders/typescript-5.4.5"
measure "esbuild 0.19.2-0.20.0" "$folders/esbuild-win32-x64-0.19.2" "$folders/esbuild-win32-x64-0.20.0"
read -r w c m <<<"$(timed "$plenvok" encode --quiet --from "$folders/typescript-5.2.2" "$folders/typescript-5.3.3" \
                      "$folders/typescript-5.4.5" "$work/three.pvks")"
printf '%-22s %-9s %9s %8s %9d %10d   (5.2.2 and 5.3.3 to 5.4.5, one set)\n' "typescript, two old" plenvok "$w" "$c" \
  $((m / 1024)) "$(stat -c %s "$work/three.pvks")"
echo "wall s: median of $runs runs, the tools taking turns; cpu s and MiB peak: one more run (user + system time)."
