#!/usr/bin/env bash
# plenvok decode and plenvok info from the outside: exit statuses, the
# refusal to replace a target, the messages a person acts on, and which
# version of a file a user holds.
set -euo pipefail
source "$(dirname "$0")/../lib/check.sh"
plenvok=$build_root/native/bin/plenvok
make_pair=$build_root/native/bin/make_pair
need "$plenvok" "$make_pair"
enter_work
fail() { echo "FAIL: $*"; exit 1; }

"$make_pair" --edits 20 old.bin new.bin 400K
"$make_pair" --seed 2 other.bin /dev/null 400K
"$plenvok" encode --quiet --engine thalvex --source-version 1.0 --target-version 1.1 old.bin new.bin p.pat

"$plenvok" decode --quiet old.bin p.pat out.bin || fail "decode"
cmp -s out.bin new.bin || fail "rebuilt file differs"
echo "decode rebuilds the target"

set +e
"$plenvok" decode --quiet old.bin p.pat out.bin 2>err.txt; status=$?
set -e
[ $status -eq 1 ] && grep -q -- "--force" err.txt || fail "an existing target must need --force (status $status)"
"$plenvok" decode --quiet --force --priority 4 old.bin p.pat out.bin || fail "--force"
echo "an existing target is replaced only with --force"

set +e
"$plenvok" decode --quiet --force other.bin p.pat out2.bin 2>err.txt; status=$?
set -e
[ $status -eq 1 ] || fail "wrong source must fail"
grep -q "not the version the patch was made from" err.txt && grep -q "old.bin" err.txt \
  || fail "wrong source message: $(cat err.txt)"
[ ! -e out2.bin ] && [ -z "$(ls | grep -F out2.bin)" ] || fail "a refused job must leave no target and no partial file"
echo "a wrong source names the file the patch expects: $(cat err.txt)"

cp old.bin old-before.bin
set +e
"$plenvok" decode --quiet --force old.bin p.pat old.bin 2>err.txt; status=$?
set -e
[ $status -eq 1 ] && cmp -s old.bin old-before.bin || fail "target = source must be refused without harm"
echo "a target naming the source is refused, the source survives"

"$plenvok" info p.pat old.bin new.bin other.bin >info.txt
grep -q "header           intact" info.txt || fail "info header"
grep -q "old.bin: the old version: the patch applies" info.txt || fail "info old"
grep -q "new.bin: already the new version" info.txt || fail "info new"
grep -q "other.bin: neither version" info.txt || fail "info neither"
"$plenvok" info --json p.pat old.bin | python3 -c 'import json,sys; d=json.load(sys.stdin); assert d["files"][0]["version"]=="old" and d["targetVersion"]=="1.1", d'
echo "info tells old, new and neither apart (text and JSON)"

{ head -c 5000 other.bin; cat p.pat; } >container.bin
"$plenvok" info --offset 5000 container.bin >/dev/null || fail "info --offset"
set +e
"$plenvok" info container.bin >/dev/null; status=$?
set -e
[ $status -eq 1 ] || fail "info on a non-archive must fail"
printf 'BELU' >four.bin
{ "$plenvok" info four.bin || true; } | grep -q "newer version" || fail "4-byte file"
echo "info reads an archive at an offset and refuses what is not one"

# Compressed patches: encode --compress writes one, info describes it, decode
# takes it as it takes an archive; only the old file restores it, and a
# damaged one is refused with nothing written.
"$plenvok" encode --quiet --compress --engine thalvex old.bin new.bin p.pvkz
[ "$(ls | grep -c '^p\.pvkz')" = 1 ] || fail "encode --compress left files beside: $(ls)"
[ "$(stat -c %s p.pvkz)" -lt "$(stat -c %s p.pat)" ] || fail "a compressed patch no smaller than its archive"
"$plenvok" info --json p.pvkz old.bin | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["header"] == "intact" and d["files"][0]["version"] == "old" and d["compressed"]["archiveSize"] > 0, d'
"$plenvok" decode --quiet old.bin p.pvkz out3.bin && cmp -s out3.bin new.bin || fail "decode of a compressed patch"
set +e
"$plenvok" decode --quiet other.bin p.pvkz out4.bin 2>err.txt; status=$?
set -e
[ $status -eq 1 ] && grep -q "not the version the patch was made from" err.txt && [ -z "$(ls | grep -F out4)" ] \
  || fail "compressed patch, wrong source: status $status, $(cat err.txt)"
size=$(stat -c %s p.pvkz)
printf '\x5a' | dd of=p.pvkz bs=1 seek=$((size - 2)) conv=notrunc status=none
set +e
"$plenvok" decode --quiet old.bin p.pvkz out5.bin 2>err.txt; status=$?
set -e
[ $status -eq 1 ] && grep -q "compressed patch is damaged" err.txt && [ -z "$(ls | grep -F out5)" ] \
  || fail "damaged compressed patch: status $status, $(cat err.txt)"
echo "compressed patches: $(stat -c %s p.pvkz) bytes for an archive of $(stat -c %s p.pat); decoded, refused when damaged: $(cat err.txt)"
