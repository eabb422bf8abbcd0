#!/usr/bin/env bash
# Patch sets end to end through the command-line tool, natively and with the
# 64-bit tool under Wine. A generated product folder in two old versions
# (nested folders, an empty file and folders, a read-only file, names beyond
# ASCII, a moved file, a file that becomes a folder and a folder that becomes
# a file) is updated in place and into a new folder, and `info` describes the
# set and the folder, as text and as JSON. A folder that matches no version is
# refused with the folder untouched. The crash test ends the update hard at
# every step of its journal in turn (plenvok_step_crash, a test build of the
# tool); `plenvok info SET FOLDER` then repairs the folder, which must be
# wholly at the old or wholly at the new version, with nothing beside it
# changed. Under Wine also: a file held open by another program stops the
# update before anything changes, and paths longer than 260 characters work.
set -euo pipefail
source "$(dirname "$0")/../lib/check.sh"
native=$build_root/native/bin
win=$build_root/win64/bin
need "$native/plenvok" "$native/plenvok_step_crash" "$native/make_pair" "$win/plenvok.exe" \
     "$win/plenvok_step_crash.exe" "$win/hold_file.exe"
enter_work --wine
fail() { echo "FAIL: $*"; exit 1; }

# The versions: v1 and v2 (old), new.
mkdir -p v1/lib v1/data v1/docs v1/swap v1/empty v1/gone "v1/résumé" v1/moved new/lib
"$native/make_pair" --shifted --seed 1 v1/app.exe app2.exe 1
{ head -c 100000 app2.exe; printf 'inserted in 2.0'; tail -c +100001 app2.exe; } >new/app.exe
"$native/make_pair" --edits 40 --seed 3 v1/lib/core.dll new/lib/core.dll 300K
"$native/make_pair" --edits 40 --seed 4 v1/lib/ui.dll ui2.dll 100K
"$native/make_pair" --edits 40 --seed 5 v1/readonly.dat readonly2.dat 50K
"$native/make_pair" --seed 6 v1/moved/orig.bin /dev/null 80K
printf '[main]\nmode=1\n' >v1/data/config.ini
: >v1/data/empty.txt
printf 'readme 1.0\n' >v1/docs/readme.txt
printf 'dropped in 2.0\n' >v1/docs/old.txt
printf 'a file that becomes a folder\n' >v1/thing
printf 'a folder that becomes a file\n' >v1/swap/a.txt
printf 'été 1.0\n' >"v1/résumé/été.txt"
chmod a-w v1/readonly.dat
cp -a v1 v2
cp app2.exe v2/app.exe
cp ui2.dll v2/lib/ui.dll
mkdir -p new/data new/docs new/thing new/empty new/new-folder "new/résumé" new/new-place
cp v1/lib/ui.dll new/lib/ui.dll
printf '[main]\nmode=2\n' >new/data/config.ini
: >new/data/empty.txt
printf 'readme 2.0\n' >new/docs/readme.txt
printf 'inside what was a file\n' >new/thing/inner.txt
printf 'a file where a folder was\n' >new/swap
printf 'été 2.0\n' >"new/résumé/été.txt"
printf 'new in 2.0\n' >"new/résumé/日本語.txt"
cp readonly2.dat new/readonly.dat && chmod a-w new/readonly.dat
cp v1/moved/orig.bin new/new-place/renamed.bin
"$native/make_pair" --seed 7 new/added.bin /dev/null 30K
mkdir beside && printf 'not part of it\n' >beside/keep.txt

# Two trees are the same: every file's bytes, which are read-only, every folder.
listing() { (cd "$1" && find . -path ./.plenvok -prune -o -printf '%y %p\n' | sort &&
             find . -path ./.plenvok -prune -o -type f ! -perm -u+w -print | sort); }
same() { diff -r --exclude=.plenvok "$1" "$2" >/dev/null 2>&1 && [ "$(listing "$1")" = "$(listing "$2")" ]; }
snapshot() { (find beside set.pvks v1 -printf '%p %s %m\n'; cat beside/keep.txt set.pvks | cksum) | sort; }

"$native/plenvok" encode --quiet --from v1 --from-version 1.0 --source-version 1.1 --target-version 2.0 \
  v2 new set.pvks || fail "encode"
"$native/plenvok" info set.pvks >info.txt || fail "info on the set"
grep -q "check            intact" info.txt && grep -q 'new version "2.0": 13 files, 8 folders' info.txt ||
  fail "info on the set: $(cat info.txt)"
"$native/plenvok" info --json set.pvks >info.json || fail "info --json on the set"
grep -q '"intact": true' info.json && grep -q '"moved": 1' info.json || fail "info --json: $(cat info.json)"
"$native/plenvok" info set.pvks v1 >look.txt || fail "info on set and folder"
grep -q 'version          old version 1 "1.0"' look.txt && grep -q "added    new-place/renamed.bin" look.txt ||
  fail "info on set and folder: $(cat look.txt)"
echo "info: the set (text and JSON) and what it would change in a folder"

for version in v1 v2; do
  rm -rf work built && cp -a $version work
  "$native/plenvok" decode --quiet work set.pvks || fail "decode $version in place"
  same work new || fail "$version in place differs from the new version"
  "$native/plenvok" decode work set.pvks 2>out.txt && grep -q "already the new version" out.txt ||
    fail "second decode of $version: $(cat out.txt)"
  "$native/plenvok" decode --quiet --no-backup $version set.pvks built || fail "decode $version into a new folder"
  same built new && [ ! -e built/.plenvok ] || fail "$version built into a new folder differs"
done
echo "in place and into a new folder from both old versions; a second run has nothing to do"

rm -rf work && cp -a v1 work && printf 'changed by the user\n' >work/docs/readme.txt
before=$(listing work; cat work/docs/readme.txt)
status=0; "$native/plenvok" decode work set.pvks 2>out.txt || status=$?
[ $status = 1 ] && grep -q "docs/readme.txt: found a file of 20 bytes" out.txt || fail "refusal: $status $(cat out.txt)"
[ "$before" = "$(listing work; cat work/docs/readme.txt)" ] && [ ! -e work/.plenvok ] || fail "a refusal changed the folder"
"$native/plenvok" info --json set.pvks work >look.json && fail "info on a folder that does not match: exit 0"
grep -q '"change": "no-match"' look.json && grep -q '"applies": false' look.json || fail "info --json: $(cat look.json)"
echo "a folder with a file the user changed is refused, the file listed with what the set knows"

# crash_test RUN TOOL CRASHING_TOOL: the update cut off at every step in turn.
crash_test() {
  local run=$1 tool=$2 crashing=$3 step=1 status olds=0 news=0 outside
  outside=$(snapshot)
  while :; do
    rm -rf work && cp -a v1 work
    status=0
    PLENVOK_CRASH_AT_STEP=$step $run "$crashing" decode --quiet work set.pvks >/dev/null 2>&1 || status=$?
    [ $status = 0 ] || [ $status = 86 ] || fail "step $step: exit $status"
    $run "$tool" info set.pvks work >look.txt 2>&1 || fail "step $step: info could not repair: $(cat look.txt)"
    if same work new; then news=$((news + 1)); elif same work v1; then olds=$((olds + 1)); else
      fail "cut off at step $step, the folder is neither version"; fi
    [ ! -e work/.plenvok/journal ] && [ ! -e work/.plenvok/staging ] || fail "step $step: the journal stayed"
    [ "$outside" = "$(snapshot)" ] || fail "step $step: something beside the folder changed"
    [ $status = 0 ] && break
    step=$((step + 1))
  done
  echo "cut off at each of $((step - 1)) steps, then repaired: $olds times the old version, $news times the new one"
}
crash_test "" "$native/plenvok" "$native/plenvok_step_crash"

# The 64-bit tool under Wine.
cp "$win/plenvok.exe" "$win/plenvok_step_crash.exe" "$win/hold_file.exe" .
rm -rf work && cp -a v1 work
wine_run plenvok.exe decode --quiet work set.pvks || fail "decode in place under Wine"
same work new || fail "under Wine, the folder differs from the new version"
echo "under Wine: in place, byte for byte and read-only attribute"
crash_test wine_run plenvok.exe plenvok_step_crash.exe

# hold SHARE: the update of a copy of v1 while lib/core.dll is held open, sharing nothing or reading only.
hold() {
  rm -rf work release held.txt && cp -a v1 work
  wine_run hold_file.exe 'work\lib\core.dll' release $1 >held.txt 2>&1 &
  local holder=$! status=0
  for _ in $(seq 100); do grep -q holding held.txt 2>/dev/null && break; sleep 0.1; done
  grep -q holding held.txt || fail "the file could not be held open"
  wine_run plenvok.exe decode work set.pvks 2>out.txt || status=$?
  touch release; wait $holder
  [ $status = 1 ] && grep -q "lib/core.dll: in use" out.txt || fail "a file in use ($1): $status $(cat out.txt)"
  same work v1 && [ ! -e work/.plenvok ] || fail "a file in use ($1): the folder changed"
  wine_run plenvok.exe decode --quiet work set.pvks && same work new || fail "once the file was free ($1)"
}
hold none
hold read
echo "under Wine: a file held open by another program (sharing nothing, or reading only) stops the update before anything changes"

deep=$(printf 'a-folder-with-a-rather-long-name-%02d/' $(seq 1 10))
mkdir -p "long/old/$deep" "long/new/$deep"
"$native/make_pair" --edits 20 "long/old/${deep}file.bin" "long/new/${deep}file.bin" 100K
[ ${#deep} -gt 300 ] || fail "the long path is not long"
wine_run plenvok.exe encode --quiet long/old long/new long.pvks || fail "encode long paths under Wine"
wine_run plenvok.exe decode --quiet long/old long.pvks || fail "decode long paths under Wine"
same long/old long/new || fail "long paths: the folder differs"
echo "under Wine: paths of more than 300 characters are encoded and updated"
