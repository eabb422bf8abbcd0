#!/usr/bin/env bash
# The files the command-line tool writes beside its outputs, seen from the
# system calls (strace):
#   - each is opened exactly once, created exclusively without following a
#     link (O_CREAT|O_EXCL|O_NOFOLLOW), never opened again by name and never
#     given a mode or an owner by name; a file that must not outlive the job
#     (the compressed patch) loses its name at once;
#   - an interruption (SIGINT, SIGTERM, SIGHUP) at the last step before a
#     finished file takes its name ends the process by that signal, leaves
#     nothing beside, and leaves an existing output byte for byte as it was.
set -euo pipefail
source "$(dirname "$0")/../lib/check.sh"
plenvok=$build_root/native/bin/plenvok
make_pair=$build_root/native/bin/make_pair
stub=$build_root/win64/bin/PlenvokInstaller_x64.exe
need "$plenvok" "$make_pair"
command -v strace >/dev/null || { echo "strace is needed (package strace)"; exit 1; }
enter_work
fail() { echo "FAIL: $*"; exit 1; }

"$make_pair" --edits 300 old.bin new.bin 400K
"$plenvok" encode --quiet old.bin new.bin up.pvk
printf 'existing output\n' >existing
jobs=("decode --force old.bin up.pvk out.bin" "encode --force old.bin new.bin out.pvk")
if [ -f "$stub" ]; then
  jobs+=("make-installer --force --stub $stub up.pvk out.exe" "make-installer --force --compress --stub $stub up.pvk out.exe")
else
  echo "make-installer cases skipped: no $stub (build win64)"
fi

for job in "${jobs[@]}"; do
  out=${job##* }
  cp existing "$out"
  strace -f -qq -o trace.log -e trace=%file,fchmod,fchown "$plenvok" $job --quiet 2>/dev/null \
    || fail "$job: status $?"
  # Every path beside the output: its opens, and anything else done to it by name.
  temporaries=$(grep -oE "\"([^\"]*/)?$out\\.[a-z]+[0-9]*\"" trace.log | sort -u | tr -d '"' || true)
  [ -n "$temporaries" ] || fail "$job: wrote nothing beside $out"
  for temporary in $temporaries; do
    opens=$(grep -E "open(at)?\(.*\"$temporary\"" trace.log || true)
    [ "$(grep -c . <<<"$opens")" = 1 ] || fail "$job: $temporary opened $(grep -c . <<<"$opens") times: $opens"
    grep -q 'O_CREAT|O_EXCL|O_NOFOLLOW' <<<"$opens" || fail "$job: $temporary opened as $opens"
    ! grep -E "(chmod|chown|fchmodat|fchownat|lchown)\(.*\"$temporary\"" trace.log \
      || fail "$job: $temporary given a mode or owner by name"
    echo "$job: $temporary opened once ($(grep -oE 'O_[A-Z|_]+' <<<"$opens" | head -n 1)), then: $(grep -F "\"$temporary\"" trace.log | grep -vE 'open(at)?\(' | sed -E 's/^[0-9]+ +//; s/\(.*//' | tr '\n' ' ')"
  done
  [ "$(ls | grep -cE "^$out\.")" = 0 ] || fail "$job: left $(ls | grep -E "^$out\.")"
done

# Interruptions between the finished file and its name (the flush just
# before the rename): nothing is left, nothing is changed.
for job in "${jobs[@]}"; do
  out=${job##* }
  for signal in INT TERM HUP; do
    cp existing "$out"
    set +e
    strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:signal=SIG$signal:when=1 "$plenvok" $job --quiet \
      2>err.txt
    status=$?
    set -e
    [ "$status" = $((128 + $(kill -l $signal))) ] || fail "$job, SIG$signal: status $status ($(cat err.txt))"
    cmp -s "$out" existing || fail "$job, SIG$signal: $out changed"
    [ -z "$(ls | grep -E "^$out\.")" ] || fail "$job, SIG$signal: left $(ls | grep -E "^$out\.")"
  done
  echo "$job: interrupted by SIGINT, SIGTERM and SIGHUP before its output took its name: ended by the signal, $out as it was, nothing left beside"
done
