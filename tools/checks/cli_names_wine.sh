#!/usr/bin/env bash
# plenvok.exe under Wine with file names in scripts the ANSI code page does
# not hold (Greek, Cyrillic, Chinese): encode, decode, info and
# make-installer find and write those files, and the archive equals the one
# the native tool writes.
set -euo pipefail
source "$(dirname "$0")/../lib/check.sh"
plenvok=$build_root/native/bin/plenvok
windows=$build_root/win64/bin/plenvok.exe
make_pair=$build_root/native/bin/make_pair
need "$plenvok" "$windows" "$make_pair"
enter_work --wine
status=0
check() {  # check WHAT COMMAND...: runs it, reports
  local what=$1; shift
  if "$@" >out.txt 2>&1; then echo "$what: ok"; else echo "FAIL: $what: $(tail -n 3 out.txt)"; status=1; fi
}

old="παλιό-файл.bin" new="新版本.bin" patch="補丁-патч.pat" rebuilt="νέο-восстановлен.bin" setup="安装-setup.exe"
"$make_pair" --edits 200 "$old" "$new" 1
"$plenvok" encode --quiet --engine thalvex "$old" "$new" native.pat

check "encode" wine_run "$windows" encode --quiet --engine thalvex "$old" "$new" "$patch"
check "the archive equals the native tool's" cmp "$patch" native.pat
check "decode" wine_run "$windows" decode --quiet "$old" "$patch" "$rebuilt"
check "the rebuilt file equals the new one" cmp "$rebuilt" "$new"
check "info" wine_run "$windows" info "$patch" "$old" "$new"
if ! grep -q "$old: the old version: the patch applies" out.txt || ! grep -q "$new: already the new version" out.txt; then
  echo "FAIL: info does not name the files: $(cat out.txt)"; status=1
fi
check "make-installer" wine_run "$windows" make-installer --quiet --silent "$patch" "$setup"
[ -s "$setup" ] || { echo "FAIL: no installer written"; status=1; }
exit $status
