#!/usr/bin/env bash
# The 64-bit desktop program under Wine, driven from outside as a user drives
# it: real keys and mouse (xdotool) on a private display, and window messages
# from window_probe.exe, which also reads what X cannot (a list's lines, a
# control's place).
#  - Enter in a path field starts the page's job: Encode, Decode, Create
#    Installer; whole versions ("2.55.107.NNNN") show in the version edits.
#  - A damaged archive decoded onto an existing file, Overwrite answered Yes,
#    leaves the file byte for byte as it was and nothing beside it, and the
#    page says the job failed.
#  - The Decode page's tooltip stays inside the screen with the sheet at the
#    screen's right edge.
#  - Closing (Alt+F4) during a job asks once; Yes cancels the job and ends
#    the program, with no patch written.
#  - Create Installer refuses a file that is not an archive; a long log line
#    scrolls to its end; the preview opens beside the sheet; Cancel right
#    after "created ok" ends the program.
# PLENVOK_SHOTS=DIR keeps the pictures taken on the way (tooltip, versions,
# disabled preview button, log scrolled, preview).
set -euo pipefail
source "$(dirname "$0")/../lib/check.sh"
bin=$build_root/win64/bin
need "$bin/Plenvok_x86.exe" "$bin/window_probe.exe" "$bin/PlenvokEncode_v2_55_x86.dll" "$bin/PlenvokDecode_v2_55_x86.dll"
for tool in xdotool xwd xwininfo convert python3; do
  command -v $tool >/dev/null || { echo "desktop_program: $tool is needed (tools/setup.sh installs it)"; exit 1; }
done
enter_work --wine-display
fail() { echo "FAIL: $*"; wine_capture "$work/failure.png" 2>/dev/null && [ -n "${PLENVOK_SHOTS:-}" ] && cp "$work/failure.png" "$PLENVOK_SHOTS/"; exit 1; }
shots=${PLENVOK_SHOTS:-$work/shots}
mkdir -p "$shots"
wine_run cmd /c exit >/dev/null 2>&1 || true

sheet_title='Binary Delta Patcher'
probe() { (cd "$bin" && wine_run window_probe.exe "$@") | tr -d '\r'; }
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
# Clicks into a control of the active page and types a text over what it held.
type_into() {
  local x y
  read -r x y < <(probe centre "$sheet_title" "$1") || fail "no control $1 on the page"
  xdotool mousemove "$x" "$y" click 1 key End shift+Home BackSpace
  xdotool type --delay 15 "$2"
}
status_of() { probe text "$sheet_title" 1186; }
app=
start_program() {
  (cd "$bin" && exec "$wine_loader" Plenvok_x86.exe) >/dev/null 2>&1 &
  app=$!
  probe wait-window "$sheet_title" 60 || fail "the program's window did not appear"
  probe wait-gone "Welcome To Plenvok" 20 || fail "the splash did not close"
  xdotool windowfocus --sync "$(xdotool search --name "$sheet_title" | head -n 1)"
}
# Waits for the program to end (the window manager's absence adds seconds).
program_ended() {
  local _
  for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || return 0; sleep 0.2; done
  return 1
}
# The status line says "Done!" at the last report; the file takes its name
# when the job returns.
wait_file() {
  local _
  for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}
shot() { wine_capture "$shots/$1.png"; echo "picture: $shots/$1.png${2:+ ($2)}"; }
crop() { convert "$shots/$1.png" -crop "$2" +repage "$shots/$1.png"; }
# The sheet's place, for crops: "left top right bottom".
sheet_rect() { probe rect "$sheet_title"; }

# Files: a small pair, a pair of programs with version resources, a large
# pair whose encoding runs for seconds, and a text file.
python3 - <<'PY'
import random
random.seed(7)
old = bytearray(random.randbytes(400000))
new = bytearray(old)
new[1000:1200] = b'n' * 200
new[300000:300100] = b'm' * 100
open('old.bin', 'wb').write(old)
open('new.bin', 'wb').write(new)
open('big_old.bin', 'wb').write(random.randbytes(128 << 20))
open('big_new.bin', 'wb').write(random.randbytes(128 << 20))
open('notes.txt', 'w').write('not a patch\n' * 400)
PY
cp "$bin/PlenvokEncode_v2_55_x86.dll" lib_old.dll
cp "$bin/Plenvok_x86.exe" lib_new.dll  # both carry a version resource

# --- Encode and Decode pages ----------------------------------------------------
start_program
type_into 1001 "$(winpath lib_old.dll)"
type_into 1004 "$(winpath lib_new.dll)"
xdotool mousemove 5 5  # no tooltip in the picture
sleep 0.5
versions="$(probe text "$sheet_title" 1324) / $(probe text "$sheet_title" 1452)"
[[ $versions =~ ^2\.55\.107\.[0-9]{4}\ /\ 2\.55\.107\.[0-9]{4}$ ]] || fail "version edits show '$versions'"
shot versions "the version edits with $versions"
read -r l t r b < <(sheet_rect); crop versions "$((r - l))x150+$l+$t"
xdotool key Return
probe wait-text "$sheet_title" 1186 "Done!" 60 || fail "Enter in the target field did not run Encode: status '$(status_of)'"
wait_file lib_new.dll.Plenvok || fail "no patch after Enter"
[ -z "$(probe boxes)" ] || fail "Enter asked: $(probe boxes)"
echo "Enter in the Encode page's target field encoded (versions shown: $versions)"

type_into 1001 "$(winpath old.bin)"
type_into 1004 "$(winpath new.bin)"
xdotool key Return
probe wait-text "$sheet_title" 1186 "Done!" 60 && wait_file new.bin.Plenvok || fail "the small pair was not encoded: '$(status_of)'"
python3 - <<'PY'
data = bytearray(open('new.bin.Plenvok', 'rb').read())
data[len(data) // 2] ^= 0x5A  # in the literal bytes
open('damaged.Plenvok', 'wb').write(data)
PY
cp new.bin target.bin
before=$(ls)
xdotool key ctrl+Next
probe wait-text "$sheet_title" 1018 "&Decode" 10 || fail "the Decode page did not come"
type_into 1008 "$(winpath old.bin)"
type_into 1055 "$(winpath damaged.Plenvok)"
type_into 1016 "$(winpath target.bin)"
xdotool key Return
probe answer "Target file already exist! Overwrite?" 6 10 || fail "no overwrite question after Enter in the target field: $(probe boxes)"
probe wait-text "$sheet_title" 1186 "Failed!" 60 || fail "the damaged decode ended with status '$(status_of)'"
top=$(probe text "$sheet_title" 1023 | head -n 1)
cmp -s target.bin new.bin || fail "the existing target changed"
[ "$(ls)" = "$before" ] || fail "files left beside: $(comm -13 <(echo "$before") <(ls) | tr '\n' ' ')"
echo "a damaged archive decoded onto an existing file (Overwrite: Yes) left it byte for byte; status '$(status_of)', last message '$top'"

# The tooltip with the sheet at the screen's right edge, over the Decode button.
read -r wl wt wr wb < <(probe work-area)
read -r l t r b < <(sheet_rect)
probe move "$sheet_title" $((wr - (r - l))) "$t"
sleep 0.5
read -r x y < <(probe centre "$sheet_title" 1018)
xdotool mousemove $((x - 5)) "$y"; sleep 0.2; xdotool mousemove "$x" "$y"
tip=
for _ in $(seq 30); do tip=$(probe tips); [ -n "$tip" ] && break; sleep 0.2; done
[ -n "$tip" ] || fail "no tooltip over the Decode button"
read -r tl tt tr tb <<<"$(head -n 1 <<<"$tip")"
shot tooltip "the Decode page's tooltip at the screen's right edge"
[ "$tr" -le "$wr" ] && [ "$tl" -ge "$wl" ] && [ "$tb" -le "$wb" ] || fail "tooltip at $tl,$tt-$tr,$tb outside the work area $wl,$wt-$wr,$wb"
echo "the Decode page's tooltip ($((tr - tl)) pixels wide) ends at x $tr, inside the screen (right edge $wr)"
xdotool mousemove 5 5
probe move "$sheet_title" "$l" "$t"

# Closing during a job: one question, Yes cancels the job and ends the program.
xdotool key ctrl+Prior
probe wait-text "$sheet_title" 1000 "&Encode" 10 || fail "the Encode page did not come back"
type_into 1001 "$(winpath big_old.bin)"
type_into 1004 "$(winpath big_new.bin)"
xdotool key Return alt+F4
question=$(probe wait-box "" 10) || fail "Alt+F4 during a job asked nothing"
[ "$question" = "Cancel current operation?" ] || fail "Alt+F4 during a job asked '$question'"
probe answer "Cancel current operation?" 6 || fail "the question could not be answered"
program_ended || fail "the program did not end after cancelling its job"
[ ! -e big_new.bin.Plenvok ] && [ -z "$(ls | grep -E '\.part$' || true)" ] || fail "the cancelled job left $(ls | grep big_new)"
echo "Alt+F4 during an encode asked '$question' once; Yes cancelled the job and ended the program, no patch written"

# --- Installer page ----------------------------------------------------------
start_program
xdotool key ctrl+Next ctrl+Next
probe wait-text "$sheet_title" 1195 "Create Installer" 10 || fail "the Installer page did not come"
xdotool mousemove 5 5
sleep 0.5
shot preview_button_disabled "the Installer page with its preview button disabled"
read -r l t r b < <(sheet_rect)
read -r pl pt pr pb < <(probe rect "$sheet_title" 1054)
crop preview_button_disabled "$((pr - pl + 240))x$((pb - pt + 20))+$((pl - 10))+$((pt - 10))"

type_into 1727 "$(winpath notes.txt)"
xdotool key Return
probe wait-text "$sheet_title" 1056 "ERROR: " 30 || fail "Create Installer on a text file: log '$(probe text "$sheet_title" 1056 | head -n 1)'"
refusal=$(probe text "$sheet_title" 1056 | head -n 1)
[ "$refusal" = "ERROR: '$(winpath notes.txt)' is not a Plenvok™ patch archive: no installer was made." ] || fail "refusal '$refusal'"
[ ! -e notes.txt.exe ] || fail "an installer was made of a text file"
echo "Create Installer (Enter in the patch field) refused a text file: $refusal"

long_folder=$work/$(printf 'release-%.0s' $(seq 12))files
mkdir -p "$long_folder"
cp new.bin.Plenvok "$long_folder/update.Plenvok"
type_into 1727 "$(winpath "$long_folder/update.Plenvok")"
xdotool key Return
probe wait-text "$sheet_title" 1056 "Self Extracting Patch created ok!" 60 || fail "no installer from Enter in the patch field"
[ -s "$long_folder/update.Plenvok.exe" ] || fail "the installer is missing"
# The build showed the installer in its folder's window: out of the way.
probe wait-window "$(basename "$long_folder")" 20 || fail "the installer's folder was not opened"
probe close "$(basename "$long_folder")"
probe wait-gone "$(basename "$long_folder")" 20 || true
xdotool windowfocus --sync "$(xdotool search --name "$sheet_title" | head -n 1)" 2>/dev/null || true
probe scroll "$sheet_title" 1056 right
sleep 0.5
read -r l t r b < <(sheet_rect)
shot log_scrolled "the build log scrolled to the end of its longest line"
read -r ll lt lr lb < <(probe rect "$sheet_title" 1056)
crop log_scrolled "$((lr - ll + 20))x$((lb - lt + 20))+$((ll - 10))+$((lt - 10))"
echo "Enter in the Installer page's patch field built $(basename "$long_folder")/update.Plenvok.exe"

probe select "$sheet_title" 1003 1
probe wait-window "background preview" 10 || fail "no preview window"
sleep 1
read -r vl vt vr vb < <(probe rect "background preview")
read -r l t r b < <(sheet_rect)
read -r wl wt wr wb < <(probe work-area)
shot preview "the preview window beside the sheet"
[ "$vl" -ge "$wl" ] && [ "$vt" -ge "$wt" ] && [ "$vr" -le "$wr" ] && [ "$vb" -le "$wb" ] || fail "preview at $vl,$vt-$vr,$vb outside the work area"
! { [ "$vl" = "$wl" ] && [ "$vt" = "$wt" ]; } || fail "the preview opened at the screen's corner"
echo "the preview ($((vr - vl))x$((vb - vt))) opened at $vl,$vt beside the sheet ($l,$t-$r,$b), inside the work area"
probe select "$sheet_title" 1003 0
probe wait-gone "background preview" 10 || fail "the preview stayed"

# Cancel right after "created ok": the program ends.
cp new.bin.Plenvok again.Plenvok
type_into 1727 "$(winpath again.Plenvok)"
xdotool key Return
probe wait-text "$sheet_title" 1056 "Self Extracting Patch created ok!" 60 || fail "the second build did not end"
read -r x y < <(probe centre "$sheet_title" 2)
xdotool windowfocus --sync "$(xdotool search --name "$sheet_title" | head -n 1)" 2>/dev/null || true
xdotool mousemove "$x" "$y" click 1
question=$(probe wait-box "" 10) || fail "Cancel after the build asked nothing"
[ "$question" = "Do you want to close the application?" ] || fail "Cancel right after \"created ok\" asked '$question'"
probe answer "$question" 6 || fail "the close question could not be answered"
program_ended || fail "the program did not end after Cancel"
echo "Cancel right after \"created ok\" asked '$question'; Yes ended the program"
