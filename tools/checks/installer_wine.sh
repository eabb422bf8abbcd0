#!/usr/bin/env bash
# Self-extracting installers end to end: the Linux tool wraps an archive with
# the 64-bit Windows installer program, and the installer, run under Wine,
# updates a copy of the old file to the new one byte for byte (with and
# without a backup). A wrong old file, a corrupted installer and an
# unfinished one leave the original untouched; so does an archive whose file
# name points outside the installer's folder. A signed installer (certificate
# table appended, PE security entry pointing at it) still updates its file.
# The windowed installer asks first: Escape (Cancel) changes nothing, Enter
# (Update) updates. Compressed installers (make-installer --compress, LZMA
# or, given the old file, the archive's transport form; and installers of
# compressed patches) do the same for a generated pair and for the real pairs
# of tools/fetch_pairs.sh, and refuse a damaged payload (flipped byte, cut
# short, a length that lies) before anything is written. The end of the
# session at the question leaves nothing behind and ends with a failure status.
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
corrupt() {  # corrupt FILE OFFSET: flips one byte
  local byte; byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf %03o $((byte ^ 0x5A)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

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
[ "$status" = 0 ] && cmp -s c/elsewhere/renamed.bin new.bin || fail "file named on the command line: status $status, $(cat c/out.txt)"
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

# Compressed installers: the archive LZMA-compressed behind the record, for
# a generated pair whose archive compresses (text with edits).
mkdir g && seq 1 150000 >g/app.bin && sed -e 's/^\(.*\)77$/\177 changed/' -e '/^12345/d' g/app.bin >g/new.bin
"$plenvok" encode --quiet g/app.bin g/new.bin text.pvk
"$plenvok" make-installer --quiet --silent --compress --stub "$stub" text.pvk setup-lzma.exe
"$plenvok" make-installer --quiet --silent --compress --mode 160 --stub "$stub" text.pvk setup-lzma160.exe
archive_size=$(stat -c %s text.pvk)
info=$("$plenvok" info setup-lzma.exe) || fail "info on a compressed installer: $info"
grep -q "LZMA-compressed: [0-9]* bytes stored, $archive_size bytes unpacked" <<<"$info" || fail "info: $info"
"$plenvok" info setup.exe | grep -q "stored as it is: $(stat -c %s update.pvk) bytes" || fail "info on a plain installer"
echo "info: $(grep '^patch' <<<"$info")"
# An archive that does not compress (a target of pure noise: nothing but
# literal random bytes) is stored as it is.
head -c 300000 /dev/urandom >noise.bin
"$plenvok" encode --quiet app.bin noise.bin random.pvk
"$plenvok" make-installer --silent --compress --stub "$stub" random.pvk setup-random.exe 2>random.txt
"$plenvok" info setup-random.exe | grep -q "stored as it is" && grep -q "does not compress" random.txt \
  || fail "an incompressible archive: $(cat random.txt)"
echo "an incompressible archive is stored as it is: $(grep 'compress' random.txt)"
fresh z setup-lzma.exe g/app.bin
status=$(run z setup.exe)
[ "$status" = 0 ] && cmp -s z/app.bin g/new.bin && cmp -s z/app.bin.bak g/app.bin \
  || fail "compressed installer: status $status, $(cat z/out.txt)"
[ "$(files z)" = "app.bin app.bin.bak setup.exe " ] || fail "compressed installer left files: $(files z)"
echo "compressed installer: new file byte for byte, old one kept as app.bin.bak, no temporary file left"
# The transport form: coded by make-installer from the old file, or made
# by encode --compress and stored as it is; restored with the file updated.
"$plenvok" make-installer --quiet --silent --compress --mode 160 --source g/app.bin --stub "$stub" text.pvk \
  setup-transport.exe
"$plenvok" encode --quiet --compress g/app.bin g/new.bin text.pvkz
"$plenvok" make-installer --quiet --silent --stub "$stub" text.pvkz setup-pvkz.exe
"$plenvok" info setup-pvkz.exe | grep -q "compressed, restored with the old file: $(stat -c %s text.pvkz) bytes stored" \
  || fail "info on an installer of a compressed patch: $("$plenvok" info setup-pvkz.exe)"
for installer in setup-transport.exe setup-pvkz.exe; do
  fresh t "$installer" g/app.bin
  status=$(run t setup.exe)
  [ "$status" = 0 ] && cmp -s t/app.bin g/new.bin && [ "$(files t)" = "app.bin app.bin.bak setup.exe " ] \
    || fail "$installer: status $status, $(cat t/out.txt), files $(files t)"
done
echo "transport installers (payload $(stat -c %s text.pvkz) bytes): new file byte for byte, nothing left"

# A crafted installer whose record gives another length, with a record
# checksum that matches (mode 160: the record is stored as it is).
lie() {  # lie FILE FIELD-OFFSET VALUE
  python3 - "$1" "$2" "$3" "$stub_size" <<'PY'
import struct, sys, zlib
path, field, value, stub = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = bytearray(open(path, 'rb').read())
record = stub + 20
def checksum():
    body = bytearray(data[record:record + 5228])
    stub_sum = struct.unpack_from('<I', body, 12)[0]
    struct.pack_into('<I', body, 44, 0xFFFFFFFF)
    return zlib.adler32(bytes(body), stub_sum)
assert checksum() == struct.unpack_from('<I', data, record + 44)[0], "record checksum not reproduced"
struct.pack_into('<I', data, record + field, value)
struct.pack_into('<I', data, record + 44, checksum())
open(path, 'wb').write(data)
PY
}
# Runs a damaged copy of installer $1 ($2: how it is damaged, at $3), which
# must refuse to run and leave the original untouched.
refused() {
  local source=$1 what=$2 at=$3 old=${4:-old.bin}
  fresh e "$source" "$old"
  case $what in
    unfinished) printf '\0\0\0\0\0\0\0\0' | dd of=e/setup.exe bs=1 seek="$at" conv=notrunc status=none ;;
    truncated) truncate -s "$at" e/setup.exe ;;
    archive-length) lie e/setup.exe 68 "$at" ;;
    stored-length) lie e/setup.exe 64 "$at" ;;
    *) corrupt e/setup.exe "$at" ;;
  esac
  status=$(run e setup.exe /silent)
  [ "$status" = 90 ] || fail "$source, $what: status $status, $(cat e/out.txt)"
  cmp -s e/app.bin "$old" && [ "$(files e)" = "app.bin setup.exe " ] || fail "$source, $what: files changed"
  echo "$source, $what: refused (status 90), original untouched: $(tr -d '\r' <e/out.txt | head -c 80)..."
}
stub_size=$(stat -c %s "$stub")
lzma_size=$(stat -c %s setup-lzma160.exe)
stored=$((lzma_size - stub_size - 20 - 5228))
for damage in flipped:$((lzma_size - stored / 2)) truncated:$((lzma_size - 1)) archive-length:$((archive_size - 1)) \
              stored-length:$((stored - 1)); do
  refused setup-lzma160.exe "${damage%%:*}" "${damage#*:}" g/app.bin
done
transport_size=$(stat -c %s setup-transport.exe)
for damage in flipped:$((transport_size - 3)) truncated:$((transport_size - 1)); do
  refused setup-transport.exe "${damage%%:*}" "${damage#*:}" g/app.bin
done

# The real pairs, when they can be had: compressed installers update a copy
# of the old release to the new one byte for byte, with backup.
if pairs=$("$root/tools/fetch_pairs.sh" 2>/dev/null); then
  for pair in esbuild-0.19.0:esbuild-0.19.2 typescript-5.3.3.js:typescript-5.4.5.js; do
    old=${pair%%:*} new=${pair#*:}
    rm -rf p && mkdir p && cp "$pairs/$old" p/
    "$plenvok" encode --quiet --force "$pairs/$old" "$pairs/$new" p.pvk
    for source in "" "$pairs/$old"; do
      rm -rf p && mkdir p && cp "$pairs/$old" p/
      "$plenvok" make-installer --quiet --silent --compress ${source:+--source "$source"} --stub "$stub" p.pvk p/setup.exe
      status=$(run p setup.exe)
      [ "$status" = 0 ] && cmp -s "p/$old" "$pairs/$new" && cmp -s "p/$old.bak" "$pairs/$old" \
        || fail "compressed installer for $old: status $status, $(cat p/out.txt)"
      [ "$(files p)" = "$(printf '%s\n' "$old" "$old.bak" setup.exe | sort | tr '\n' ' ')" ] || fail "compressed installer for $old left files: $(files p)"
      echo "compressed installer ($([ "$source" ] && echo transport || echo LZMA)) for $old -> $new: archive $(stat -c %s p.pvk) bytes, installer $(stat -c %s p/setup.exe) bytes; updated byte for byte, backup kept"
    done
  done
else
  echo "real pairs not available (offline): their compressed installers were not tried"
fi

# Damage in the archive, in the settings and in the program, and an installer
# left behind by a failed build (blank block header).
size=$(stat -c %s setup.exe)
for damage in archive:$((size - 5000)) settings:$((stub_size + 20 + 3300)) program:$((stub_size / 2)) \
              unfinished:$stub_size truncated:$((size - 1)); do
  refused setup.exe "${damage%%:*}" "${damage#*:}"
done

# A windowed installer (gradient background, closes by itself) on the virtual display.
"$plenvok" make-installer --quiet --window 2 --fill horizontal --product-name "Check" --stub "$stub" update.pvk setup-window.exe
# Starts the windowed installer in folder $1 (its exit status goes to
# $1/status.txt) and waits until it asks its question: sets runner and panel.
start_windowed() {
  (cd "$1"; status=0; timeout 120 "$wine_loader" setup.exe >out.txt 2>&1 || status=$?; echo $status >status.txt) &
  runner=$! panel=""
  for _ in $(seq 1 60); do
    sleep 1
    panel=$(xdotool search --name '^Check$' 2>/dev/null | tail -n 1 || true)
    [ -n "$panel" ] && sleep 2 && break
  done
  [ -n "$panel" ] || fail "the windowed installer showed no window"
}
# Runs the windowed installer in folder $1 and answers its question with key $2.
answer() {
  local runner panel
  start_windowed "$1"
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

# The session ends while a windowed compressed installer asks, its patch
# restored beside the file: the installer ends with a failure status and
# leaves nothing behind (the restored patch goes with its handle).
"$plenvok" make-installer --quiet --compress --window 2 --product-name "Check" --stub "$stub" text.pvk \
  setup-window-lzma.exe
fresh w setup-window-lzma.exe g/app.bin
start_windowed w
restored=$(files w)
wine_run wineboot --end-session >/dev/null 2>&1 || true
wait $runner
status=$(cat w/status.txt)
[ "$status" != 0 ] && cmp -s w/app.bin g/app.bin && [ "$(files w)" = "app.bin setup.exe status.txt " ] \
  || fail "session end at the question: status $status, files $(files w) (during the question: $restored), $(cat w/out.txt)"
echo "the session ended at the question (beside the file then: $restored): status $status, nothing left behind, the file as it was"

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
