#!/usr/bin/env bash
# What a publisher ships: for each real pair, the archive, the installer that
# carries it as it is and the one that carries it LZMA-compressed
# (make-installer --compress), with the time to build each and the time each
# takes to update a copy of the old file under Wine (median of several runs,
# Wine's own start included), against the size of an xdelta3 -e patch of the
# same pair. Goals: the compressed esbuild installer at most 1.5 MB, the
# typescript.js one at most 350 KB, updating in at most 1.5x the plain one's time.
#   bench/installer_payload.sh [runs]   (default 5; builds native and win64 first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
source "$root/tools/lib/project.sh"
source "$root/tools/lib/wine.sh"
[ "${PLENVOK_NO_BUILD:-}" ] || "$root/tools/build.sh" native win64
plenvok=$build_root/native/bin/plenvok
stub=$build_root/win64/bin/PlenvokInstaller_x64.exe
pairs=$("$root/tools/fetch_pairs.sh") || { echo "installer_payload: the real pairs could not be downloaded" >&2; exit 1; }
command -v xdelta3 >/dev/null || { echo "installer_payload: xdelta3 is missing (tools/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
wine_start
trap 'wine_stop; rm -rf "$work"' EXIT
cd "$work"
wine_run cmd /c exit >/dev/null 2>&1 || true  # creates the prefix outside the timings

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# Median time of the installer $1 updating a fresh copy of the old file $2 (checked byte for byte against $3).
install_time() {
  for _ in $(seq 1 "$runs"); do
    rm -rf run && mkdir run && cp "$1" run/setup.exe && cp "$2" run/
    (cd run && seconds "$wine_loader" setup.exe /silent)
    cmp -s "run/$(basename "$2")" "$3" || { echo "installer_payload: $1 did not update the file" >&2; exit 1; }
  done | median
}

printf '%-22s %10s %10s %10s %10s %8s %8s %8s %8s %7s\n' pair archive plain compressed xdelta3 \
  "build p" "build c" "run p" "run c" "run c/p"
for pair in esbuild-0.19.0:esbuild-0.19.2 typescript-5.3.3.js:typescript-5.4.5.js; do
  old=$pairs/${pair%%:*} new=$pairs/${pair#*:}
  "$plenvok" encode --quiet --force "$old" "$new" p.pvk
  rm -f plain.exe compressed.exe
  build_plain=$(seconds "$plenvok" make-installer --quiet --silent --stub "$stub" p.pvk plain.exe)
  build_compressed=$(seconds "$plenvok" make-installer --quiet --silent --compress --stub "$stub" p.pvk compressed.exe)
  xdelta3 -e -9 -f -s "$old" "$new" p.xd
  run_plain=$(install_time plain.exe "$old" "$new")
  run_compressed=$(install_time compressed.exe "$old" "$new")
  printf '%-22s %10d %10d %10d %10d %7.2fs %7.2fs %7.2fs %7.2fs %7.2f\n' "${pair%%:*}" "$(stat -c %s p.pvk)" \
    "$(stat -c %s plain.exe)" "$(stat -c %s compressed.exe)" "$(stat -c %s p.xd)" "$build_plain" \
    "$build_compressed" "$run_plain" "$run_compressed" "$(echo "$run_compressed / $run_plain" | bc -l)"
done
echo "installer program: $(stat -c %s "$stub") bytes (inside both installers)"
