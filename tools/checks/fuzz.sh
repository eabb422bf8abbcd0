#!/usr/bin/env bash
# Fuzzes for about a minute each, with AddressSanitizer and UndefinedBehaviorSanitizer:
#   - the decoder: the header reader and whole decodes of in-memory archives,
#     seeded with archives the encoder writes; an input that takes over 10 s
#     is a failure too (a decode must end in bounded time);
#   - whole encoding jobs on generated pairs, each archive decoded again and
#     compared with the new file;
#   - the patch-set readers: a valid set table and a valid stream of LZMA
#     blocks with bytes changed and cut short where the input says.
# Prints the number of executions; fails on any crash, leak, sanitizer report
# or round trip that does not give back the new file. A failing input is kept
# as .cache/NAME-crash-... (or -timeout-, -leak-, -oom-); build/fuzz/bin/NAME
# FILE runs it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD_ROOT=${BUILD_ROOT:-$root/build}
seconds=${PLENVOK_FUZZ_SECONDS:-60}
"$root/tools/build.sh" fuzz
bin=$BUILD_ROOT/fuzz/bin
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

if [ -x "$bin/make_fuzz_seeds" ]; then "$bin/make_fuzz_seeds" "$work/decode_fuzzer-seeds"; fi
status=0
fuzz decode_fuzzer 10 || status=1
# Inputs are programs that build a pair: let them be long from the start.
fuzz round_trip_fuzzer 60 -max_len=512 -len_control=0 || status=1
fuzz set_fuzzer 10 -max_len=300 || status=1
exit $status
