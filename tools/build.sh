#!/usr/bin/env bash
# Configures and builds one or more configurations into $BUILD_ROOT/<config>.
#   native   Linux, g++ (libraries, command-line tool, tests, benchmarks)
#   win64    Windows 64-bit, MinGW-w64 (runs under Wine)
#   win32    Windows 32-bit, MinGW-w64 (compiled and checked, never run here)
#   native32 Linux, g++ -m32: the portable core and its tests with 4-byte pointers and
#            sizes, as inside the 32-bit DLLs (run under qemu-i386 by tools/test.sh)
#   sanitize Linux, clang with AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz     Linux, clang with libFuzzer targets
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/project.sh"
mkdir -p "$build_root"

for config in "$@"; do
  dir=$build_root/$config
  args=(-G Ninja -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -Wno-dev)
  case $config in
    native)   ;;
    native32) args+=(-DCMAKE_C_FLAGS="-m32 -D_FILE_OFFSET_BITS=64" -DCMAKE_CXX_FLAGS="-m32 -D_FILE_OFFSET_BITS=64"
                     -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON) ;;
    win64)    args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake") ;;
    win32)    args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake") ;;
    sanitize) args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPLENVOK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    fuzz)     args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPLENVOK_FUZZ=ON -DPLENVOK_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    *) echo "build.sh: unknown configuration '$config'" >&2; exit 2 ;;
  esac
  echo "building $config (log: $dir/build.log)"
  # Configure every time: cheap, and it notices parts that were added since.
  cmake "${args[@]}" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; exit 1; }
  if ! cmake --build "$dir" -- -j"$(nproc)" >"$dir/build.log" 2>&1; then
    grep -vE '^\[[0-9]+/[0-9]+\] ' "$dir/build.log" | tail -n 60 >&2
    echo "build.sh: the $config build failed (full log: $dir/build.log)" >&2
    exit 1
  fi
done
