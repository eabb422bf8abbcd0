#!/usr/bin/env bash
# Builds every configuration and runs every test:
#   - the native unit tests (and the same tests with sanitizers, and built with -m32 and run
#     under qemu-i386, so that the portable core also runs with 4-byte pointers and sizes),
#   - the 64-bit Windows unit tests under Wine, in a fresh prefix, with a virtual display,
#   - the 32-bit Windows build (record layouts are checked while compiling),
#   - the checks in tools/checks/*.sh (export tables, end-to-end runs, fuzzing).
# Fetches the real file pairs and package folders first (tools/fetch_pairs.sh,
# tools/fetch_folders.sh), for the tests that use them.
# Names every skipped test and ends with one line "N passed, M failed, K skipped";
# exits non-zero on any failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/project.sh"
source "$root/tools/lib/wine.sh"
echo "setting up: the Debian packages the build and the tests need"
"$root/tools/setup.sh" || exit 1
echo "fetching: the real file pairs the round trips and the page tests use"
"$root/tools/fetch_pairs.sh" >/dev/null ||
  echo "the real pairs could not all be downloaded (offline?): the tests that use them will be skipped"
echo "fetching: the real package folders the patch-set tests use"
"$root/tools/fetch_folders.sh" >/dev/null ||
  echo "the package folders could not all be downloaded (offline?): the tests that use them will be skipped"

passed=0 failed=0 skipped=0
skipped_tests=()
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

note_fail() { failed=$((failed + 1)); echo "FAILED: $*"; }

# The skipped tests of a GoogleTest XML report, one a line: Suite.Name: reason.
skipped_in() {
  awk '/<testcase / && /result="skipped"/ {
         match($0, /name="[^"]*"/); test = substr($0, RSTART + 6, RLENGTH - 7)
         match($0, /classname="[^"]*"/); test = substr($0, RSTART + 11, RLENGTH - 12) "." test
         next }
       test != "" && /<skipped/ {
         reason = ""
         if (match($0, /message="[^"]*"/)) { reason = substr($0, RSTART + 9, RLENGTH - 10); sub(/.*&#x0A;/, "", reason) }
         print test (reason != "" ? ": " reason : ""); test = "" }' "$1"
}

# Adds up one GoogleTest XML report; a program that left no report failed as a whole.
count_report() {
  local xml=$1 name=$2
  if [ ! -s "$xml" ]; then note_fail "$name (crashed or did not start)"; return; fi
  local line tests failures disabled test here=0
  line=$(grep -m1 '<testsuites' "$xml")
  tests=$(sed -n 's/.* tests="\([0-9]*\)".*/\1/p' <<<"$line")
  failures=$(sed -n 's/.* failures="\([0-9]*\)".*/\1/p' <<<"$line")
  disabled=$(sed -n 's/.* disabled="\([0-9]*\)".*/\1/p' <<<"$line")
  while IFS= read -r test; do
    here=$((here + 1))
    skipped_tests+=("$name $test")
    echo "SKIPPED: $name $test"
  done < <(skipped_in "$xml")
  passed=$((passed + tests - failures - ${disabled:-0} - here))
  failed=$((failed + failures))
  skipped=$((skipped + here))
  [ "$failures" -eq 0 ] || grep -o 'testcase name="[^"]*"[^>]*>\s*<failure' "$xml" | sed 's/^/  /'
}

# run_tests CONFIG PATTERN [RUNNER...]: every test program of CONFIG matching PATTERN,
# through RUNNER if given.
run_tests() {
  local config=$1 pattern=$2; shift 2
  local bin=$build_root/$config/bin
  echo "testing $config: the unit tests${1:+ under $(basename "$1")}"
  for t in "$bin"/$pattern; do
    [ -f "$t" ] || continue
    local name="$config/$(basename "$t")" xml="$results/$config-$(basename "$t").xml" report
    report=$xml
    [ "$config" = win64 ] && report="Z:${xml//\//\\}"  # a Windows path for the program under Wine
    (cd "$bin" && timeout 900 "$@" "$t" --gtest_output="xml:$report" >"$xml.log" 2>&1) \
      || { echo "--- $name"; tail -n 40 "$xml.log"; }
    count_report "$xml" "$name"
  done
}

for config in native native32 win64 win32 sanitize; do
  if "$root/tools/build.sh" $config; then passed=$((passed + 1)); else note_fail "build $config"; fi
done

run_tests native '*_tests'
run_tests sanitize '*_tests'
run_tests native32 '*_tests' qemu-i386
# The Windows tests on a virtual display, in a Wine prefix of their own.
if wine_start --display; then
  trap 'wine_stop; rm -rf "$results"' EXIT
  run_tests win64 '*_tests.exe' "$wine_loader"
  wine_stop
  trap 'rm -rf "$results"' EXIT
else
  note_fail "win64 tests (no virtual display)"
fi

# Further checks: each script prints what it checked and exits non-zero on failure.
for check in "$root"/tools/checks/*.sh; do
  [ -f "$check" ] || continue
  echo "checking $(basename "$check" .sh)"
  if bash "$check" >"$results/check.log" 2>&1; then
    passed=$((passed + 1))
  else
    note_fail "check $(basename "$check")"; tail -n 40 "$results/check.log"
  fi
done

if [ "$skipped" -gt 0 ]; then
  echo "skipped tests:"
  printf '  %s\n' "${skipped_tests[@]}"
fi
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
