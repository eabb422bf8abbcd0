#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, once.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ g++-multilib qemu-user googletest clang libclang-rt-14-dev zlib1g-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine64 xvfb xauth x11-apps imagemagick xdotool strace
  xdelta3 bsdiff zstd hyperfine time
  fp-utils libchm-bin zip pngquant
  lzma-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The real file pairs come from the npm registry (tools/fetch_pairs.sh); any
# npm serves, Debian's when there is none.
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}" >&2
$sudo apt-get update -qq >/dev/null
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
