#!/usr/bin/env bash
# Takes the pictures of the help file from the real desktop program: starts
# Plenvok_x86.exe of the 64-bit build under Wine on a private Xvfb display,
# with a demo release (an old and a new file and a patch made by plenvok.exe)
# in the paths the program remembers, and saves the Encode, Decode and
# Installer pages as small palette PNGs into help/images/.
#   tools/help_shots.sh [OUTPUT_FOLDER]
# Environment: BUILD_ROOT (default build/), PLENVOK_BIN (a folder holding
# Plenvok_x86.exe, plenvok.exe and the libraries; default $BUILD_ROOT/win64/bin).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/project.sh"
source "$root/tools/lib/wine.sh"
bin=${PLENVOK_BIN:-$build_root/win64/bin}
out=${1:-$root/help/images}

for tool in Xvfb xwd xdotool convert; do
  command -v $tool >/dev/null || { echo "help_shots.sh: $tool is needed (tools/setup.sh installs it)" >&2; exit 1; }
done
for f in Plenvok_x86.exe plenvok.exe PlenvokEncode_v2_55_x86.dll PlenvokDecode_v2_55_x86.dll; do
  [ -f "$bin/$f" ] || { echo "help_shots.sh: $bin/$f is missing (tools/build.sh win64)" >&2; exit 1; }
done
mkdir -p "$out"

work=$(mktemp -d)
wine_start --display || { echo "help_shots.sh: no virtual display" >&2; exit 1; }
trap 'wine_stop; rm -rf "$work"' EXIT
wine_run cmd /c exit >/dev/null 2>&1 || true

# A demo release: version 2.4.0 and 2.5.0 of a program, and the patch between them.
releases=$WINEPREFIX/drive_c/Releases
mkdir -p "$releases/2.4.0" "$releases/2.5.0" "$releases/out"
cp "$bin/PlenvokDecode_v2_55_x86.dll" "$releases/2.4.0/Example.exe"
{ cat "$bin/PlenvokDecode_v2_55_x86.dll"; head -c 20000 "$bin/PlenvokEncode_v2_55_x86.dll"; } >"$releases/2.5.0/Example.exe"
(cd "$bin" && wine_run plenvok.exe encode --quiet --source-version 2.4.0 --target-version 2.5.0 \
  'C:\Releases\2.4.0\Example.exe' 'C:\Releases\2.5.0\Example.exe' 'C:\Releases\out\Example.exe.Plenvok') \
  || { echo "help_shots.sh: plenvok.exe could not make the demo patch" >&2; exit 1; }

# The paths the pages remember, as if the release had been made with the program.
key='HKEY_CURRENT_USER\Software\Kestrawn\Plenvok™ v2.55.107.2190\Plenvok_x86\Combos'
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n' "$key"
  for pair in 'InitialFilePathCombo_=C:\\Releases\\2.4.0\\Example.exe' \
              'TargetFilePathCombo_=C:\\Releases\\2.5.0\\Example.exe' \
              'DeltaFilePath_=C:\\Releases\\out\\Example.exe.Plenvok'; do
    printf '"%s"="%s"\r\n"%s0"="%s"\r\n' "${pair%%=*}" "${pair#*=}" "${pair%%=*}" "${pair#*=}"
  done
  printf '\r\n[%s]\r\n' "${key%\\Combos}\\SFXPatchData"
  printf '"sProductName"="Example 2.5.0"\r\n"sCompanyName"="Example Ltd"\r\n'
  printf '"sProductWebLink"="https://www.example.com/"\r\n'
} | iconv -f UTF-8 -t UTF-16 >"$work/history.reg"
wine_run reg import "Z:${work//\//\\}\\history.reg" >/dev/null 2>&1 \
  || { echo "help_shots.sh: the demo history could not be written to the registry" >&2; exit 1; }

(cd "$bin" && exec "$wine_loader" Plenvok_x86.exe) >/dev/null 2>&1 &
sheet=
for _ in $(seq 100); do
  sheet=$(xdotool search --name 'Binary Delta Patcher' 2>/dev/null | head -n 1 || true)
  [ -n "$sheet" ] && break
  sleep 0.2
done
[ -n "$sheet" ] || { echo "help_shots.sh: the program's window did not appear" >&2; exit 1; }
sleep 2  # the splash closes
xdotool mousemove 1270 1010 2>/dev/null || true  # no tooltip in the pictures
xdotool windowfocus --sync "$sheet" 2>/dev/null || true

# One picture of a window ("root": the whole screen, at half size, or the
# part of it given as a crop geometry), reduced to a palette.
# Under load a window can take a while to draw after a change, so the picture
# is taken again until it differs from the previous one and stays the same
# for three looks in a row.
previous=
shoot() {
  local name=$1 window=$2 crop=${3:-} stable=0 tries=0
  : >"$work/last.png"
  while [ $stable -lt 2 ] && [ $tries -lt 60 ]; do
    sleep 0.7
    tries=$((tries + 1))
    if [ "$window" = root ]; then xwd -root -silent; else xwd -id "$window" -silent; fi |
      convert xwd:- "$work/now.png"
    if [ -n "$previous" ] && [ "$(compare -metric AE "$previous" "$work/now.png" null: 2>&1 || true)" = 0 ]; then
      stable=0
    elif [ -s "$work/last.png" ] && [ "$(compare -metric AE "$work/last.png" "$work/now.png" null: 2>&1 || true)" = 0 ]; then
      stable=$((stable + 1))
    else
      stable=0
    fi
    cp "$work/now.png" "$work/last.png"
  done
  [ $stable -ge 2 ] || { echo "help_shots.sh: the $name did not settle" >&2; exit 1; }
  cp "$work/now.png" "$work/$name.png"
  previous=$work/$name.png
  if [ -n "$crop" ]; then
    convert "$work/$name.png" -crop "$crop" +repage "$work/$name.png"
  elif [ "$window" = root ]; then
    convert "$work/$name.png" -resize 50% "$work/$name.png"
  fi
  if command -v pngquant >/dev/null; then
    pngquant --force --strip --quality 70-95 --output "$out/$name.png" "$work/$name.png"
  else
    convert "$work/$name.png" -colors 256 "PNG8:$out/$name.png"
  fi
  echo "saved $out/$name.png ($(identify -format '%wx%h' "$out/$name.png"), $(stat -c %s "$out/$name.png") bytes)"
}

shoot encode_page "$sheet"
xdotool key ctrl+Next; shoot decode_page "$sheet"
xdotool key ctrl+Next; shoot installer_page "$sheet"

# What the end user sees: an installer of the demo patch, started beside the
# old version of the file, asking before it updates.
wine_end_programs
mkdir -p "$releases/update"
cp "$releases/2.4.0/Example.exe" "$releases/update/Example.exe"
(cd "$bin" && wine_run plenvok.exe make-installer --quiet --product-name "Example 2.5.0" \
  --copyright "(c) 2026 Example Ltd" --web-link "www.example.com" \
  'C:\Releases\out\Example.exe.Plenvok' 'C:\Releases\update\Example-2.5.0-update.exe') \
  || { echo "help_shots.sh: plenvok.exe could not make the demo installer" >&2; exit 1; }
(cd "$releases/update" && exec "$wine_loader" Example-2.5.0-update.exe) >/dev/null 2>&1 &
for _ in $(seq 100); do
  xdotool search --name '^Example 2.5.0$' >/dev/null 2>&1 && break
  sleep 0.2
done
xdotool search --name '^Example 2.5.0$' >/dev/null 2>&1 || { echo "help_shots.sh: the installer's window did not appear" >&2; exit 1; }
shoot installer_window root
# The question in the middle of the screen, at full size.
previous=
shoot installer_question root 620x260+330+390
