#!/usr/bin/env bash
# Self-extracting installers end to end: the Linux tool wraps an archive with
# the 64-bit Windows installer program, and the installer, run under Wine,
# updates a copy of the old file to the new one byte for byte (with and
# without a backup). A wrong old file, a corrupted installer and an
# unfinished one leave the original untouched; so does an archive whose file
# name points outside the installer's folder. A signed installer (certificate
# table appended, PE security entry pointing at it) still updates its file.
# The windowed installer asks first: Escape (Cancel) changes nothing, Enter
# (Update) updates.
set -euo pipefail
source "$(dirname "$0")/../lib/check.sh"
plenvok=$build_root/native/bin/plenvok
craft=$build_root/native/bin/craft_archive
stub=$build_root/win64/bin/PlenvokInstaller_x64.exe
need "$plenvok" "$craft" "$stub"
enter_work --wine-display  # the windowed installer below needs a display
fail() { echo "FAIL: $*"; exit 1; }

"$build_root/native/bin/make_pair" --edits 20 app.bin new.bin 500K
"$build_root/native/bin/make_pair" --seed 2 other.bin /dev/null 500K
cp app.bin old.bin
"$plenvok" encode --quiet app.bin new.bin update.pvk
"$plenvok" make-installer --quiet --silent --stub "$stub" update.pvk setup.exe
"$plenvok" make-installer --quiet --silent --no-backup --mode 160 --stub "$stub" update.pvk setup-nobackup.exe

# Runs an installer from a folder of its own; prints the exit status.
run() {
  local folder=$1; shift
  (cd "$folder" && set +e; wine_run "$@" >out.txt 2>&1; echo $?)
}
fresh() { rm -rf "$1"; mkdir -p "$1"; cp "$2" "$1/setup.exe"; cp "${3:-old.bin}" "$1/app.bin"; }
files() { (cd "$1" && ls | grep -v out.txt | tr '\n' ' '); }

fresh a setup.exe
status=$(run a setup.exe)
[ "$status" = 0 ] || fail "silent update exited $status: $(cat a/out.txt)"
cmp -s a/app.bin new.bin || fail "updated file differs from the new one"
cmp -s a/app.bin.bak old.bin || fail "backup differs from the old file"
[ "$(files a)" = "app.bin app.bin.bak setup.exe " ] || fail "unexpected files: $(files a)"
echo "silent update with backup: new file byte for byte, old one kept as app.bin.bak ($(tr -d '\r' <a/out.txt | tail -n 1))"

status=$(run a setup.exe)
[ "$status" = 0 ] && grep -q "already up to date" a/out.txt || fail "second run: status $status, $(cat a/out.txt)"
cmp -s a/app.bin new.bin && [ "$(files a)" = "app.bin app.bin.bak setup.exe " ] || fail "second run changed files"
echo "a second run finds the file up to date and changes nothing"

fresh b setup-nobackup.exe
status=$(run b setup.exe)
[ "$status" = 0 ] && cmp -s b/app.bin new.bin || fail "update without backup: status $status"
[ "$(files b)" = "app.bin setup.exe " ] || fail "without backup, unexpected files: $(files b)"
echo "silent update without backup (mode 160): new file byte for byte, no other file"

fresh c setup.exe
mkdir c/elsewhere && mv c/app.bin c/elsewhere/renamed.bin
status=$(run c setup.exe 'elsewhere\renamed.bin')
[ "$status" = 0 ] && cmp -s c/elsewhere/renamed.bin new.bin || fail "file named on the command line: status $status"
echo "a file named on the command line is updated"

fresh d setup.exe other.bin
status=$(run d setup.exe)
[ "$status" != 0 ] || fail "a wrong old file was accepted"
cmp -s d/app.bin other.bin && [ "$(files d)" = "app.bin setup.exe " ] || fail "a wrong old file was changed"
grep -q 'expects "app.bin"' d/out.txt || fail "no message naming the expected file: $(cat d/out.txt)"
echo "wrong old file refused (status $status), untouched: $(tr -d '\r' <d/out.txt | tail -n 1)"

# A crafted archive naming a file outside the installer's folder: that file
# is not looked for, let alone changed.
mkdir -p t/app t/other
cp old.bin t/other/settings.dat
"$craft" old.bin new.bin '..\other\settings.dat' t/traversal.pvk
"$plenvok" make-installer --quiet --silent --stub "$stub" t/traversal.pvk t/app/setup.exe
status=$(run t/app setup.exe)
[ "$status" = 91 ] || fail "path-traversal installer: status $status, $(cat t/app/out.txt)"
cmp -s t/other/settings.dat old.bin && [ "$(ls t/other)" = settings.dat ] || fail "path-traversal installer changed t/other"
grep -q "not a plain file name" t/app/out.txt || fail "no message about the name: $(cat t/app/out.txt)"
echo "installer naming '..\\other\\settings.dat' left the file outside its folder alone (status 91): $(tr -d '\r' <t/app/out.txt | head -c 100)..."

# Signing: pad the file to 8 bytes, append a certificate table, point the PE
# security entry (data directory 4) at it and rewrite the image checksum.
sign() {
  python3 - "$1" <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
data += b'\0' * (-len(data) % 8)
table_at = len(data)
table = struct.pack('<IHH', 2056, 0x200, 2) + b'\x30' * 2048
data += table
pe = struct.unpack_from('<I', data, 0x3C)[0]
optional = pe + 24
magic = struct.unpack_from('<H', data, optional)[0]
directories = optional + (112 if magic == 0x20B else 96)
struct.pack_into('<II', data, directories + 4 * 8, table_at, len(table))
struct.pack_into('<I', data, optional + 64, 0x0003A1B7)
open(path, 'wb').write(data)
PY
}
fresh s setup-nobackup.exe
sign s/setup.exe
"$plenvok" info --offset $(( $(stat -c %s "$stub") + 20 + 5228 )) s/setup.exe >/dev/null || fail "signed installer: archive header"
status=$(run s setup.exe)
[ "$status" = 0 ] && cmp -s s/app.bin new.bin || fail "signed installer: status $status, $(cat s/out.txt)"
echo "signed-style installer (certificate table of 2056 bytes behind the archive) updated its file"

# Damage in the archive, in the settings and in the program, and an installer
# left behind by a failed build (blank block header).
size=$(stat -c %s setup.exe); stub_size=$(stat -c %s "$stub")
corrupt() {  # corrupt FILE OFFSET: flips one byte
  local byte; byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf %03o $((byte ^ 0x5A)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
for damage in archive:$((size - 5000)) settings:$((stub_size + 20 + 3300)) program:$((stub_size / 2)) \
              unfinished:$stub_size truncated:$((size - 1)); do
  what=${damage%%:*} at=${damage#*:}
  fresh e setup.exe
  case $what in
    unfinished) printf '\0\0\0\0\0\0\0\0' | dd of=e/setup.exe bs=1 seek="$at" conv=notrunc status=none ;;
    truncated) truncate -s "$at" e/setup.exe ;;
    *) corrupt e/setup.exe "$at" ;;
  esac
  status=$(run e setup.exe /silent)
  [ "$status" = 90 ] || fail "$what installer: status $status, $(cat e/out.txt)"
  cmp -s e/app.bin old.bin && [ "$(files e)" = "app.bin setup.exe " ] || fail "$what installer changed files"
  echo "$what installer refused (status 90), original untouched: $(tr -d '\r' <e/out.txt | head -c 90)..."
done

# A windowed installer (gradient background, closes by itself) on the virtual display.
"$plenvok" make-installer --quiet --window 2 --fill horizontal --product-name "Check" --stub "$stub" update.pvk setup-window.exe
# Runs the windowed installer in folder $1 and answers its question with key $2.
answer() {
  (cd "$1" && timeout 120 "$wine_loader" setup.exe >out.txt 2>&1; echo $? >status.txt) &
  local runner=$! panel=""
  for _ in $(seq 1 60); do
    sleep 1
    panel=$(xdotool search --name '^Check$' 2>/dev/null | tail -n 1 || true)
    [ -n "$panel" ] && sleep 2 && break
  done
  [ -n "$panel" ] || fail "the windowed installer showed no window"
  # PLENVOK_SHOTS=DIR keeps a picture of the question.
  if [ -n "${PLENVOK_SHOTS:-}" ]; then
    xwd -root -silent | convert xwd:- "$PLENVOK_SHOTS/installer-question-$2.png" || true
  fi
  xdotool windowfocus --sync "$panel" key "$2" 2>/dev/null || true
  wait $runner
  cat "$1/status.txt"
}
fresh w setup-window.exe
status=$(answer w Escape)
[ "$status" = 95 ] && cmp -s w/app.bin old.bin && [ "$(files w)" = "app.bin setup.exe status.txt " ] \
  || fail "windowed installer, Cancel: status $status, files $(files w), $(cat w/out.txt)"
echo "windowed installer asked first; Cancel (Escape) left everything as it was (status 95)"
fresh w setup-window.exe
status=$(answer w Return)
[ "$status" = 0 ] && cmp -s w/app.bin new.bin || fail "windowed installer, Update: status $status, $(cat w/out.txt)"
echo "windowed installer: Update (Enter) updated the file and the window closed by itself"

# The 32-bit installer program (never run here) gets the exact 32-bit layout:
# record of 5216 bytes, archive at S + 5236.
stub32=$build_root/win32/bin/PlenvokInstaller_x86.exe
if [ -f "$stub32" ]; then
  "$plenvok" make-installer --quiet --stub "$stub32" update.pvk setup32.exe
  s=$(stat -c %s "$stub32")
  word() { od -An -tu4 -j "$1" -N4 setup32.exe | tr -d ' '; }
  [ "$(word $((s + 12)))" = 5216 ] && [ "$(word $((s + 16)))" = 5216 ] || fail "32-bit record size"
  tail -c +$((s + 5236 + 1)) setup32.exe | cmp -s - update.pvk || fail "32-bit archive not at S + 5236"
  cmp -s -n "$s" setup32.exe "$stub32" || fail "32-bit stub not copied verbatim"
  echo "32-bit installer: stub of $s bytes, record of 5216 bytes, archive at S + 5236"
fi
