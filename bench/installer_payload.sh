#!/usr/bin/env bash
# What a publisher ships, side by side with the peers: for each real pair,
# the archive and the payloads that carry it compressed (LZMA over the
# archive, and the archive's transport form, which make-installer --compress
# --source codes), against xdelta3 -e -9 and HDiffPatch (hdiffz -m -c-zlib,
# built from PLENVOK_PEERS, default ../shared/peers beside the repository,
# into .cache/peers; left out when it is not there). Then the installers that
# carry the archive as it is and its transport form: their sizes, the time to
# build each and the time each takes to update a copy of the old file under
# Wine (median of several runs, Wine's own start included), and how fast the
# transport form restores the archive (processor time, in memory, the old
# file's check included; bench/transport_bench).
# Goals: each transport payload at most the xdelta3 patch of its pair, the
# transport installer updating in at most 1.5x the plain one's time, and
# restoring at 100 MB/s of archive or more.
#   bench/installer_payload.sh [runs]   (default 5; builds native and win64 first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
source "$root/tools/lib/project.sh"
source "$root/tools/lib/wine.sh"
[ "${PLENVOK_NO_BUILD:-}" ] || "$root/tools/build.sh" native win64
plenvok=$build_root/native/bin/plenvok
transport_bench=$build_root/native/bin/transport_bench
stub=$build_root/win64/bin/PlenvokInstaller_x64.exe
pairs=$("$root/tools/fetch_pairs.sh") || { echo "installer_payload: the real pairs could not be downloaded" >&2; exit 1; }
command -v xdelta3 >/dev/null || { echo "installer_payload: xdelta3 is missing (tools/setup.sh installs it)" >&2; exit 1; }
peers=${PLENVOK_PEERS:-$root/../shared/peers}
hdiffz=
if [ -x "$peers/build-hdiffz.sh" ] && "$peers/build-hdiffz.sh" "$root/.cache/peers" >/dev/null; then
  hdiffz=$root/.cache/peers/hdiffz
fi

work=$(mktemp -d)
wine_start
trap 'wine_stop; rm -rf "$work"' EXIT
cd "$work"
wine_run cmd /c exit >/dev/null 2>&1 || true  # creates the prefix outside the timings

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
stored_size() { "$plenvok" info --json "$1" | sed -n 's/.*"storedSize": \([0-9]*\).*/\1/p'; }

# Median time of the installer $1 updating a fresh copy of the old file $2 (checked byte for byte against $3).
install_time() {
  for _ in $(seq 1 "$runs"); do
    rm -rf run && mkdir run && cp "$1" run/setup.exe && cp "$2" run/
    (cd run && seconds "$wine_loader" setup.exe /silent)
    cmp -s "run/$(basename "$2")" "$3" || { echo "installer_payload: $1 did not update the file" >&2; exit 1; }
  done | median
}

echo "payloads (bytes)"
printf '%-22s %10s %10s %10s %10s %10s  %s\n' pair archive lzma transport "xdelta3-9" hdiffz-m goal
declare -A timing
for pair in esbuild-0.19.0:esbuild-0.19.2 typescript-5.3.3.js:typescript-5.4.5.js; do
  old=$pairs/${pair%%:*} new=$pairs/${pair#*:} name=${pair%%:*}
  "$plenvok" encode --quiet --force "$old" "$new" p.pvk
  rm -f plain.exe lzma.exe transport.exe
  build_plain=$(seconds "$plenvok" make-installer --quiet --silent --stub "$stub" p.pvk plain.exe)
  "$plenvok" make-installer --quiet --silent --compress --stub "$stub" p.pvk lzma.exe
  build_transport=$(seconds "$plenvok" make-installer --quiet --silent --compress --source "$old" --stub "$stub" \
    p.pvk transport.exe)
  xdelta3 -e -9 -f -s "$old" "$new" p.xd
  hdiff=n/a
  if [ "$hdiffz" ]; then rm -f p.hdiff && "$hdiffz" -m -c-zlib "$old" "$new" p.hdiff >/dev/null && hdiff=$(stat -c %s p.hdiff); fi
  transport=$(stored_size transport.exe) xd=$(stat -c %s p.xd)
  verdict=$([ "$transport" -le "$xd" ] && echo "within (<= xdelta3)" || echo "over xdelta3 by $((transport - xd))")
  printf '%-22s %10d %10d %10d %10d %10s  %s\n' "$name" "$(stat -c %s p.pvk)" "$(stored_size lzma.exe)" \
    "$transport" "$xd" "$hdiff" "$verdict"
  run_plain=$(install_time plain.exe "$old" "$new")
  run_transport=$(install_time transport.exe "$old" "$new")
  restore=$("$transport_bench" p.pvk "$old" "$runs" | awk '/^transport \+/ {print $NF " MB/s"}')
  timing[$name]=$(printf '%-22s %10d %10d %7.2fs %7.2fs %7.2fs %7.2fs %7.2f %10s' "$name" "$(stat -c %s plain.exe)" \
    "$(stat -c %s transport.exe)" "$build_plain" "$build_transport" "$run_plain" "$run_transport" \
    "$(echo "$run_transport / $run_plain" | bc -l)" "$restore")
done
echo
echo "installers: plain, and carrying the transport form (goals: run t/p <= 1.5, restore >= 100 MB/s)"
printf '%-22s %10s %10s %8s %8s %8s %8s %7s %10s\n' pair plain transport "build p" "build t" "run p" "run t" \
  "run t/p" "restore"
for name in esbuild-0.19.0 typescript-5.3.3.js; do echo "${timing[$name]}"; done
echo "installer program: $(stat -c %s "$stub") bytes (inside every installer)"
