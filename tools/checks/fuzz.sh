#!/usr/bin/env bash
# Runs every fuzzer of the fuzz build for a while each (PLENVOK_FUZZ_SECONDS,
# default 45), with AddressSanitizer and UndefinedBehaviorSanitizer:
#   - decode_fuzzer: the header reader and whole decodes of in-memory
#     archives, seeded with archives the encoder writes; an input that takes
#     over 10 s is a failure too (a decode must end in bounded time);
#   - transport_fuzzer: restoring archives from their transport form: any
#     input, and damage to good transports, which must never be restored as
#     anything but their own archive (seeded with the transports of the
#     decoder's seeds);
#   - round_trip_fuzzer: whole encoding jobs on generated pairs, each archive
#     decoded again and compared with the new file;
#   - installer_image_fuzzer: an installer reading its own file (program,
#     settings, patch stored as it is or compressed), seeded with installers;
#   - lzma_unpacker_fuzzer: restoring compressed payloads, seeded with real ones;
#   - set_fuzzer: the patch-set readers: a valid set table and a valid stream
#     of LZMA blocks with bytes changed and cut short where the input says.
# A fuzzer added to the build is run too. Prints the number of executions;
# fails on any crash, leak, sanitizer report or round trip that does not give
# back the new file. A failing input is kept as .cache/NAME-crash-... (or
# -timeout-, -leak-, -oom-); build/fuzz/bin/NAME FILE runs it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tools/lib/project.sh"
seconds=${PLENVOK_FUZZ_SECONDS:-45}
"$root/tools/build.sh" fuzz
bin=$build_root/fuzz/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fuzz NAME TIMEOUT [libFuzzer options...]: runs bin/NAME on its own corpus
# (and work/NAME-seeds, when there is one).
fuzz() {
  local name=$1 timeout=$2
  shift 2
  local dir=$work/$name status=0
  mkdir -p "$dir/corpus"
  local seeds=()
  [ -d "$work/$name-seeds" ] && seeds=("$work/$name-seeds")
  (cd "$dir" && "$bin/$name" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
    "$@" corpus "${seeds[@]}" >"$dir/log" 2>&1) || status=$?
  echo "$name:"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' "$dir/log" || true
  if [ $status -ne 0 ]; then
    echo "$name failed (status $status):"
    grep -A30 -E 'ERROR|runtime error|round trip failed|Test unit written' "$dir/log" | head -60
    local unit
    for unit in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
      [ -e "$unit" ] || continue
      mkdir -p "$root/.cache" && cp "$unit" "$root/.cache/$name-$(basename "$unit")"
      echo "input kept as .cache/$name-$(basename "$unit")"
    done
    return 1
  fi
  echo "corpus: $(ls "$dir/corpus" | wc -l) inputs; no failure"
}

"$bin/make_fuzz_seeds" "$work"
status=0
for program in "$bin"/*_fuzzer; do
  name=$(basename "$program")
  case $name in
    # Inputs are programs that build a pair: let them be long from the start.
    round_trip_fuzzer) fuzz "$name" 60 -max_len=512 -len_control=0 || status=1 ;;
    # Whole installers: room for a program, a record and a small patch.
    installer_image_fuzzer) fuzz "$name" 10 -max_len=16384 || status=1 ;;
    # Inputs are changes to a valid set: a few hundred bytes say them all.
    set_fuzzer) fuzz "$name" 10 -max_len=300 || status=1 ;;
    *) fuzz "$name" 10 || status=1 ;;
  esac
done
exit $status
