#!/usr/bin/env bash
# What the command-line tool writes, and what it prints, when its inputs are
# wrong or hostile: a failed decode leaves an existing target byte for byte
# as it was and no partial file beside it; --force replaces only a regular
# file and refuses anything else at once; make-installer refuses archives
# and installer programs that would give a broken installer, and never
# replaces a working installer by a fragment; names that are not UTF-8 get a
# clear error in every subcommand; texts from an archive's header and names
# given on the command line reach the terminal with their control and
# bidirectional characters escaped, and info --json stays valid UTF-8.
set -euo pipefail
source "$(dirname "$0")/../lib/check.sh"
plenvok=$build_root/native/bin/plenvok
make_pair=$build_root/native/bin/make_pair
stub=$build_root/win64/bin/PlenvokInstaller_x64.exe
need "$plenvok" "$make_pair" "$build_root/native/bin/craft_archive"
enter_work
fail() { echo "FAIL: $*"; exit 1; }
only() { [ "$(ls | tr '\n' ' ')" = "$1" ] || fail "files: $(ls | tr '\n' ' ') (expected $1)"; }

"$make_pair" --edits 400 old.bin new.bin 300K
"$make_pair" --seed 2 wrong.bin /dev/null 300K
"$plenvok" encode --quiet old.bin new.bin up.pvk
head -c 4000 wrong.bin >important.bin
cp important.bin important.orig
# A damaged archive whose header still reads: a literal byte changed, so the
# rebuilt file fails its checksum.
[ "$(stat -c %s up.pvk)" -gt 20000 ] || fail "the sample archive is too small to damage at byte 10000"
cp up.pvk damaged.pvk
printf '\x55\x55\x55\x55' | dd of=damaged.pvk bs=1 seek=10000 conv=notrunc status=none

# decode: wrong source, damaged archive, not an archive, with and without --force.
for job in "wrong.bin up.pvk" "old.bin damaged.pvk" "old.bin old.bin" "missing.bin up.pvk"; do
  for force in "" --force; do
    set +e
    "$plenvok" decode --quiet $force $job important.bin 2>err.txt; status=$?
    set -e
    [ $status -eq 1 ] || fail "decode $force $job important.bin: status $status"
    cmp -s important.bin important.orig || fail "decode $force $job changed the existing target"
  done
  rm -f fresh.bin
  set +e; "$plenvok" decode --quiet $job fresh.bin 2>/dev/null; set -e
  [ ! -e fresh.bin ] || fail "decode $job left a file at the target"
done
only "damaged.pvk err.txt important.bin important.orig new.bin old.bin up.pvk wrong.bin "
echo "failed decodes (wrong source, damaged archive, not an archive, missing source; with and without --force) leave an existing target byte for byte and no file behind"
"$plenvok" decode --quiet --force old.bin up.pvk important.bin || fail "decode --force"
cmp -s important.bin new.bin || fail "decode --force result"
chmod 0444 important.bin
"$plenvok" decode --quiet --force old.bin up.pvk important.bin || fail "decode --force over a read-only file"
[ "$(stat -c %a important.bin)" = 444 ] || fail "the replaced target lost its mode ($(stat -c %a important.bin))"
echo "a verified decode replaces the target, which keeps its mode (0444)"

# --force replaces a regular file only: a link (and what it points at), a
# folder, a pipe and a device are refused before the job starts.
ln -s important.bin link.bin
mkdir folder.bin
mkfifo fifo.bin
for target in link.bin folder.bin fifo.bin /dev/null; do
  set +e
  timeout 20 "$plenvok" decode --force old.bin up.pvk "$target" 2>err.txt; status=$?
  set -e
  [ $status -eq 1 ] && grep -q "is not a regular file" err.txt || fail "decode --force onto $target: status $status, $(cat err.txt)"
  ! grep -q "Start" err.txt || fail "decode --force onto $target ran the job: $(cat err.txt)"
done
[ -L link.bin ] && [ -d folder.bin ] && [ -p fifo.bin ] && [ -c /dev/null ] && cmp -s important.bin new.bin ||
  fail "decode --force changed something that is not a regular file"
echo "decode --force onto a link, a folder, a pipe or a device: refused at once ($(head -n 1 err.txt))"
rm -rf link.bin folder.bin fifo.bin

# Names that are not UTF-8 cannot become archive names or record fields:
# every subcommand says so, and none aborts.
bad=$(printf 'bad\377.bin')
cp old.bin "$bad"
for job in "encode $bad new.bin x.pvk" "decode $bad up.pvk x.bin" "info up.pvk $bad" "info $bad" "make-installer $bad x.exe"; do
  set +e
  "$plenvok" $job 2>err.txt; status=$?
  set -e
  [ $status -eq 2 ] && grep -qF 'not valid UTF-8 (bad\xFF.bin)' err.txt || fail "$job: status $status, $(cat -v err.txt)"
done
rm -f "$bad"
echo "a name that is not UTF-8, in each subcommand: $(cat err.txt)"

# make-installer: inputs that would give a broken installer, and --force never
# leaving a fragment in place of a working installer.
if [ -f "$stub" ]; then
  "$plenvok" make-installer --quiet --stub "$stub" up.pvk setup.exe
  cp setup.exe setup.orig
  : >empty.pvk
  tail -c 5000 wrong.bin >noise.pvk
  { cat "$stub"; head -c 1000 /dev/zero; } >trailing-stub.exe
  for bad in "empty.pvk:--stub $stub" "noise.pvk:--stub $stub" "up.pvk:--stub trailing-stub.exe" "up.pvk:--stub noise.pvk"; do
    patch=${bad%%:*} opts=${bad#*:}
    set +e
    "$plenvok" make-installer --quiet --force $opts "$patch" setup.exe 2>err.txt; status=$?
    set -e
    [ $status -eq 1 ] || fail "make-installer $opts $patch: status $status"
    cmp -s setup.exe setup.orig || fail "make-installer $opts $patch changed the existing installer"
    echo "make-installer refuses $patch with $(basename "${opts#--stub }"): $(head -n 1 err.txt)"
  done
  [ -z "$(ls | grep -E '\.part[0-9]*$')" ] || fail "a partial installer was left behind"
  # A missing patch: the existing installer stays as it was.
  set +e
  "$plenvok" make-installer --quiet --force --stub "$stub" missing.pvk setup.exe 2>err.txt; status=$?
  set -e
  [ $status -eq 1 ] && cmp -s setup.exe setup.orig || fail "make-installer with a missing patch: status $status"
  # Names given on the command line are shown escaped.
  evil=$(printf 'up\033[2J\342\200\256exe.pvk')
  cp up.pvk "$evil"
  "$plenvok" make-installer --force --stub "$stub" "$evil" out.exe 2>err.txt
  ! grep -q $'\033' err.txt || fail "make-installer printed a raw escape character: $(cat -v err.txt)"
  grep -qF 'up\x1B[2J\u202Eexe.pvk' err.txt || fail "make-installer: name not escaped: $(cat -v err.txt)"
  echo "make-installer shows a given name escaped: $(head -n 1 err.txt)"
else
  echo "make-installer cases skipped: no $stub (build win64)"
fi

# Header texts with control characters: escaped on the terminal and in JSON.
name=$(printf 'evil\033]0;owned\007\033[2J.bin')
cp old.bin "$name"
"$plenvok" encode --quiet --source-version "$(printf '1\033[31m')" "$name" new.bin esc.pvk
"$plenvok" info esc.pvk >info.txt
! grep -q $'\033' info.txt || fail "info printed a raw escape character"
grep -qF 'evil\x1B]0;owned\x07\x1B[2J.bin' info.txt || fail "info: escaped name missing: $(cat -v info.txt)"
"$plenvok" info --json esc.pvk >info.json
! grep -q $'\033' info.json || fail "info --json printed a raw escape character"
[ "$(tail -c 1 info.json | od -An -c | tr -d ' ')" = '\n' ] || fail "info --json does not end with a newline"
python3 -c 'import json,sys; d=json.load(open("info.json")); assert d["sourceFileName"]=="evil\x1b]0;owned\x07\x1b[2J.bin" and d["sourceVersion"]=="1\x1b[31m", d'
set +e
"$plenvok" decode --quiet --force wrong.bin esc.pvk out.bin 2>err.txt
set -e
! grep -q $'\033' err.txt || fail "decode printed a raw escape character"
grep -qF 'evil\x1B' err.txt || fail "decode message: $(cat -v err.txt)"
echo "header texts with control characters are escaped: $(grep 'old file' info.txt)"

# A header name holding a lone surrogate or a right-to-left override (an
# archive made by some other program): escaped in text, valid UTF-8 in JSON.
"$build_root/native/bin/craft_archive" old.bin new.bin 'app\uD800\u202Egpj.exe' lone.pvk
"$plenvok" info lone.pvk >info.txt
grep -qF 'app\uD800\u202Egpj.exe' info.txt || fail "info: $(cat -v info.txt)"
"$plenvok" info --json lone.pvk >lone.json
python3 -c 'import json; d = json.load(open("lone.json", encoding="utf-8")); assert d["sourceFileName"] == "app\ud800\u202egpj.exe", d'
echo "a lone surrogate and a right-to-left override in a header name: escaped in text, valid JSON: $(grep -o '"sourceFileName": [^,]*' lone.json)"
