#!/usr/bin/env bash
# The release packages as a user gets them: tools/package.sh writes them into
# a fresh folder; their checksums and contents are checked; the Linux archive
# is unpacked into a fresh folder and makes a patch and an installer with the
# installer program beside the tool; the 64-bit zip is unpacked into a fresh
# folder and a fresh Wine prefix, where that installer updates a file, and
# the desktop program starts with both libraries bound and finds its help
# file on F1.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tools/lib/project.sh"
source "$root/tools/lib/wine.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

version=$(project_version)
"$root/tools/package.sh" "$work/out" >/dev/null || fail "tools/package.sh"
(cd "$work/out" && sha256sum --quiet -c SHA256SUMS) || fail "the checksum list does not match the packages"
[ "$(wc -l <"$work/out/SHA256SUMS")" -eq 3 ] || fail "the checksum list should name three packages"
echo "package.sh wrote the three packages of version $version and a matching SHA256SUMS"

expect_listing() {  # archive listing, expected names
  local listing=$1; shift
  local expected; expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
  diff <(LC_ALL=C sort <<<"$listing") <(echo "$expected") >/dev/null ||
    fail "unexpected contents:$(diff <(LC_ALL=C sort <<<"$listing") <(echo "$expected") | grep '^[<>]' | tr '\n' ' ')"
}
for config in win64 win32; do
  width=x64; [ $config = win32 ] && width=x86
  folder=Plenvok-$version-$config
  expect_listing "$(unzip -Z1 "$work/out/$folder.zip" | grep -v '/$')" \
    "$folder/Plenvok_x86.exe" "$folder/PlenvokEncode_v2_55_x86.dll" "$folder/PlenvokDecode_v2_55_x86.dll" \
    "$folder/Plenvok_x86.chm" "$folder/plenvok.exe" "$folder/PlenvokInstaller_$width.exe" \
    "$folder/README.txt" "$folder/LICENSE.txt"
done
linux=plenvok-$version-linux-x86_64
expect_listing "$(tar -tzf "$work/out/$linux.tar.gz" | grep -v '/$')" \
  "$linux/plenvok" "$linux/PlenvokInstaller_x64.exe" "$linux/PlenvokInstaller_x86.exe" \
  "$linux/README.txt" "$linux/LICENSE.txt"
echo "each package holds its files in one folder"

# The Linux package on its own: a patch, then an installer with no --stub.
mkdir "$work/linux" && tar -xzf "$work/out/$linux.tar.gz" -C "$work/linux"
tool=$work/linux/$linux/plenvok
cd "$work"
head -c 300000 /dev/urandom >Example.dat
{ head -c 100000 Example.dat; echo "version 2"; tail -c 150000 Example.dat; } >new.dat
"$tool" encode --quiet --source-version 1.0 --target-version 2.0 Example.dat new.dat example.pvk || fail "encode"
"$tool" make-installer --quiet --silent example.pvk setup.exe || fail "make-installer without --stub"
[ "$(head -c 2 setup.exe)" = MZ ] || fail "the installer is not a Windows program"
"$tool" make-installer --quiet --silent --stub "$work/linux/$linux/PlenvokInstaller_x86.exe" example.pvk setup32.exe \
  || fail "make-installer with the 32-bit installer program"
echo "the unpacked Linux package makes patches and 64- and 32-bit installers out of the box"

# The 64-bit zip in a fresh folder and a fresh Wine prefix.
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || fail "Xvfb and xdotool are needed"
mkdir "$work/win" && unzip -q "$work/out/Plenvok-$version-win64.zip" -d "$work/win"
app=$work/win/Plenvok-$version-win64
wine_start --display || fail "no virtual display"
trap 'wine_stop; rm -rf "$work"' EXIT
wine_run cmd /c exit >/dev/null 2>&1 || true

# The installer finds the file beside itself.
cp Example.dat setup.exe "$work/win/"
set +e
(cd "$work/win" && wine_run setup.exe /silent >/dev/null 2>&1); status=$?
set -e
[ $status -eq 0 ] && cmp -s "$work/win/Example.dat" new.dat || fail "the installer did not update the file (status $status)"
echo "the installer made by the Linux package updates a file under Wine"

(cd "$app" && exec "$wine_loader" Plenvok_x86.exe) >/dev/null 2>&1 &
sheet=
for _ in $(seq 150); do
  sheet=$(xdotool search --name 'Binary Delta Patcher' 2>/dev/null | head -n 1 || true)
  [ -n "$sheet" ] && break
  sleep 0.2
done
[ -n "$sheet" ] || fail "the desktop program's window did not appear"
sleep 2
# A library that does not bind is reported in a box captioned "Error".
xdotool search --name '^Error$' >/dev/null 2>&1 && fail "the program reported an error at start-up"
xdotool windowfocus --sync "$sheet" 2>/dev/null || true
xdotool key F1
helpwindow=
for _ in $(seq 50); do
  xdotool search --name '^Missing Help File!$' >/dev/null 2>&1 && fail "F1 did not find the help file"
  helpwindow=$(xdotool search --name '^Plenvok Help' 2>/dev/null | head -n 1 || true)
  [ -n "$helpwindow" ] && break
  sleep 0.2
done
[ -n "$helpwindow" ] || fail "F1 opened no help window"
echo "the unpacked 64-bit program starts with both libraries bound, and F1 opens Plenvok_x86.chm"
