#!/usr/bin/env bash
# Fuzzes the decoder for about a minute: the header reader and whole decodes
# of in-memory archives, with AddressSanitizer and UndefinedBehaviorSanitizer,
# seeded with archives the encoder writes. An input that takes over 10 s is a
# failure too (a decode must end in bounded time). Prints the number of executions;
# fails on any crash, leak or sanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD_ROOT=${BUILD_ROOT:-$root/build}
seconds=${PLENVOK_FUZZ_SECONDS:-60}
"$root/tools/build.sh" fuzz
bin=$BUILD_ROOT/fuzz/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/seeds"
if [ -x "$bin/make_fuzz_seeds" ]; then "$bin/make_fuzz_seeds" "$work/seeds"; fi
cd "$work"
status=0
"$bin/decode_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  corpus seeds >"$work/log" 2>&1 || status=$?
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' "$work/log" || true
if [ $status -ne 0 ]; then
  echo "decode_fuzzer failed (status $status):"
  grep -A30 -E 'ERROR|runtime error|Test unit written' "$work/log" | head -60
  ls crash-* leak-* timeout-* oom-* 2>/dev/null && cp crash-* leak-* timeout-* oom-* "$root/.cache/" 2>/dev/null || true
  exit 1
fi
echo "corpus: $(ls corpus | wc -l) inputs; no crash"
