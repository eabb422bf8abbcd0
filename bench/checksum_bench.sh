#!/usr/bin/env bash
# Builds the native configuration and measures the checksum's throughput
# against zlib's adler32 in the same run. Arguments go to checksum_bench
# (megabytes, rounds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
source "$root/tools/lib/project.sh"
"$root/tools/build.sh" native
exec "$build_root/native/bin/checksum_bench" "$@"
