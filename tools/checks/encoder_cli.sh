#!/usr/bin/env bash
# `plenvok encode` natively and `plenvok.exe encode` under Wine write the same
# archive, byte for byte, for the same pair (both engines), also when the file
# names are not ASCII; an existing PATCH is replaced only with --force, and a
# failed job leaves it byte for byte as it was. plenvok.exe encode, decode,
# info and make-installer find and write files named in scripts the ANSI code
# page does not hold (Greek, Cyrillic, Chinese).
set -euo pipefail
source "$(dirname "$0")/../lib/check.sh"
native=$build_root/native/bin/plenvok
windows=$build_root/win64/bin/plenvok.exe
make_pair=$build_root/native/bin/make_pair
need "$native" "$windows" "$make_pair"
enter_work --wine
"$make_pair" --edits 300 old.bin new.bin 6
status=0
for engine in standard thalvex; do
  "$native" encode --quiet --force --engine $engine --source-version 1.0 --target-version "2.0 beta" old.bin new.bin native.pat
  wine_run "$windows" encode --quiet --force --engine $engine --source-version 1.0 --target-version "2.0 beta" \
    old.bin new.bin wine.pat
  if cmp -s native.pat wine.pat; then
    echo "$engine: identical archives ($(stat -c %s native.pat) bytes)"
  else
    echo "$engine: the archives differ"; status=1
  fi
done

# An existing PATCH: refused without --force; with it, a job that fails
# (the source missing, or the patch path naming the source) leaves it as it
# was, and one that succeeds replaces it.
printf 'precious\n' >precious.txt
cp precious.txt precious.copy
cp old.bin old.copy
set +e
"$native" encode --quiet old.bin new.bin precious.txt >/dev/null 2>err1.txt; unforced=$?
"$native" encode --quiet --force missing.bin new.bin precious.txt >/dev/null 2>err.txt; missing=$?
"$native" encode --quiet --force old.bin new.bin old.bin >/dev/null 2>err2.txt; named=$?
set -e
if [ $unforced -eq 1 ] && grep -q "exists; use --force" err1.txt && cmp -s precious.txt precious.copy; then
  echo "existing PATCH without --force: $(tail -n 1 err1.txt)"
else
  echo "existing PATCH without --force: status $unforced, $(cat err1.txt)"; status=1
fi
if [ $missing -eq 1 ] && grep -q "no archive was written; the existing PATCH was left as it was" err.txt &&
   cmp -s precious.txt precious.copy && [ -z "$(ls | grep '\.part')" ]; then
  echo "missing source, --force: $(tail -n 1 err.txt), byte for byte"
else
  echo "missing source, --force: status $missing, $(cat err.txt)"; status=1
fi
if [ $named -eq 1 ] && grep -q "no archive was written" err2.txt && cmp -s old.bin old.copy; then
  echo "patch path naming the source: $(tail -n 1 err2.txt), source intact"
else
  echo "patch path naming the source: status $named, $(cat err2.txt)"; status=1
fi
"$native" encode --quiet --force old.bin new.bin precious.txt && "$native" decode --quiet old.bin precious.txt r.bin &&
  cmp -s r.bin new.bin || { echo "FAIL: encode --force did not replace the existing PATCH"; status=1; }

# File names outside ASCII reach the files under Wine as they do natively
# (encode, a failed encode's message, make-installer).
cp old.bin "ältere.bin"
"$native" encode --quiet "ältere.bin" new.bin "native-ü.pat"
set +e
wine_run "$windows" encode --quiet "ältere.bin" new.bin "wine-ü.pat" 2>err3.txt; named=$?
wine_run "$windows" encode --quiet "fehlt-ä.bin" new.bin "wine-ä.pat" >/dev/null 2>err4.txt; missing=$?
wine_run "$windows" make-installer --quiet --silent "wine-ü.pat" "setup-ö.exe" 2>err5.txt; installer=$?
set -e
if [ $named -eq 0 ] && cmp -s "native-ü.pat" "wine-ü.pat"; then
  echo "names outside ASCII: identical archives"
else
  echo "names outside ASCII: status $named, $(cat err3.txt)"; status=1
fi
if [ $missing -eq 1 ] && grep -q "no archive was written" err4.txt && [ ! -e "wine-ä.pat" ]; then
  echo "names outside ASCII, missing source: $(tail -n 1 err4.txt)"
else
  echo "names outside ASCII, missing source: status $missing, $(cat err4.txt)"; status=1
fi
if [ $installer -eq 0 ] && [ -s "setup-ö.exe" ]; then
  echo "names outside ASCII: installer written ($(stat -c %s "setup-ö.exe") bytes)"
else
  echo "names outside ASCII, make-installer: status $installer, $(cat err5.txt)"; status=1
fi

# Names the ANSI code page cannot hold reach the files intact.
check() {  # check WHAT COMMAND...: runs it, reports
  local what=$1; shift
  if "$@" >out.txt 2>&1; then echo "$what: ok"; else echo "FAIL: $what: $(tail -n 3 out.txt)"; status=1; fi
}

old="παλιό-файл.bin" new="新版本.bin" patch="補丁-патч.pat" rebuilt="νέο-восстановлен.bin" setup="安装-setup.exe"
"$make_pair" --edits 200 "$old" "$new" 1
"$native" encode --quiet --force --engine thalvex "$old" "$new" native.pat

check "names outside the code page: encode" wine_run "$windows" encode --quiet --engine thalvex "$old" "$new" "$patch"
check "names outside the code page: the archive equals the native tool's" cmp "$patch" native.pat
check "names outside the code page: decode" wine_run "$windows" decode --quiet "$old" "$patch" "$rebuilt"
check "names outside the code page: the rebuilt file equals the new one" cmp "$rebuilt" "$new"
check "names outside the code page: info" wine_run "$windows" info "$patch" "$old" "$new"
if ! grep -q "$old: the old version: the patch applies" out.txt || ! grep -q "$new: already the new version" out.txt; then
  echo "FAIL: info does not name the files: $(cat out.txt)"; status=1
fi
check "names outside the code page: make-installer" wine_run "$windows" make-installer --quiet --silent "$patch" "$setup"
[ -s "$setup" ] || { echo "FAIL: no installer written"; status=1; }
exit $status
