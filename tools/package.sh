#!/usr/bin/env bash
# Writes the release packages into one folder (default $BUILD_ROOT/packages):
#   Plenvok-VERSION-win64.zip   desktop program, both libraries, help file,
#   Plenvok-VERSION-win32.zip   plenvok.exe and its installer program, read-me
#                               and licence, in one folder inside the archive
#   plenvok-VERSION-linux-x86_64.tar.gz
#                               the command-line tool with both Windows
#                               installer programs beside it
#   SHA256SUMS                  checksums of the three
# VERSION is the product version (common/plenvok_shared.h). Builds the native, win64
# and win32 configurations first when their files are missing. The archives
# are reproducible: fixed order, owners and times (those of the last commit).
#   tools/package.sh [OUTPUT_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/project.sh"
out=${1:-$build_root/packages}

for tool in zip tar gzip sha256sum; do
  command -v $tool >/dev/null || { echo "package.sh: $tool is needed (tools/setup.sh installs it)" >&2; exit 1; }
done

version=$(project_version)
[ -n "$version" ] || { echo "package.sh: no product version in common/plenvok_shared.h" >&2; exit 1; }

windows_files=(Plenvok_x86.exe PlenvokEncode_v2_55_x86.dll PlenvokDecode_v2_55_x86.dll Plenvok_x86.chm plenvok.exe)
needed=("native/bin/plenvok" "win64/bin/PlenvokInstaller_x64.exe" "win32/bin/PlenvokInstaller_x86.exe")
for f in "${windows_files[@]}"; do needed+=("win64/bin/$f" "win32/bin/$f"); done
for config in native win64 win32; do
  for f in "${needed[@]}"; do
    if [[ $f == $config/* && ! -f $build_root/$f ]]; then
      "$root/tools/build.sh" "$config"
      break
    fi
  done
done
for f in "${needed[@]}"; do
  [ -f "$build_root/$f" ] || { echo "package.sh: $build_root/$f was not built" >&2; exit 1; }
done

# Every file in the archives gets the time of the last commit (or a fixed one
# outside a git checkout), so that the same sources give the same archives.
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1767225600)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

fill_readme() {  # template, output, then NAME=VALUE substitutions
  local template=$1 output=$2; shift 2
  local text; text=$(<"$template")
  for pair in "$@"; do text=${text//@${pair%%=*}@/${pair#*=}}; done
  printf '%s\n' "$text" >"$output"
}
crlf() { sed -i 's/$/\r/' "$@"; }  # Windows users read the texts in Notepad

windows_package() {  # config width installer-program
  local config=$1 width=$2 installer=$3 note
  local name=Plenvok-$version-$config folder=$work/$config/Plenvok-$version-$config
  mkdir -p "$folder"
  for f in "${windows_files[@]}"; do cp "$build_root/$config/bin/$f" "$folder/"; done
  # Symbols stay in the build; a download carries only what runs. The
  # installer program is stripped by its own link already.
  local arch; arch=$([ "$config" = win64 ] && echo x86_64 || echo i686)
  (cd "$folder" && "$arch-w64-mingw32-strip" --strip-unneeded ./*.exe ./*.dll)
  cp "$build_root/$config/bin/$installer" "$folder/"
  if [ "$config" = win64 ]; then
    note="This is the 64-bit edition: it runs on 64-bit Windows and makes 64-bit
installers. For installers that must also run on 32-bit Windows, use the
32-bit edition (Plenvok-$version-win32.zip)."
  else
    note="This is the 32-bit edition: it runs on every Windows and makes 32-bit
installers, which run on every Windows too."
  fi
  fill_readme "$root/packaging/README-windows.txt" "$folder/README.txt" \
    "VERSION=$version" "WIDTH=$width" "INSTALLER=$installer" "WIDTH_NOTE=$note"
  cp "$root/LICENSE.txt" "$folder/LICENSE.txt"
  crlf "$folder/README.txt" "$folder/LICENSE.txt"
  find "$work/$config" -exec touch -h -d "@$stamp" {} +
  rm -f "$out/$name.zip"
  (cd "$work/$config" && find "Plenvok-$version-$config" | LC_ALL=C sort | zip -q -X -9 "$out/$name.zip" -@)
  echo "wrote $out/$name.zip"
}

linux_package() {
  local name=plenvok-$version-linux-x86_64
  local folder=$work/linux/$name
  mkdir -p "$folder"
  cp "$build_root/native/bin/plenvok" "$folder/plenvok"
  strip "$folder/plenvok" 2>/dev/null || true
  cp "$build_root/win64/bin/PlenvokInstaller_x64.exe" "$build_root/win32/bin/PlenvokInstaller_x86.exe" "$folder/"
  fill_readme "$root/packaging/README-linux.txt" "$folder/README.txt" "VERSION=$version"
  cp "$root/LICENSE.txt" "$folder/LICENSE.txt"
  chmod 755 "$folder/plenvok"
  chmod 644 "$folder"/*.exe "$folder"/*.txt
  tar -C "$work/linux" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -cf - "$name" |
    gzip -n -9 >"$out/$name.tar.gz"
  echo "wrote $out/$name.tar.gz"
}

windows_package win64 64-bit PlenvokInstaller_x64.exe
windows_package win32 32-bit PlenvokInstaller_x86.exe
linux_package
(cd "$out" && sha256sum "Plenvok-$version-win64.zip" "Plenvok-$version-win32.zip" \
  "plenvok-$version-linux-x86_64.tar.gz" >SHA256SUMS)
echo "wrote $out/SHA256SUMS"
