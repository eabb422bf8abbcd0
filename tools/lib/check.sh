# What every check in tools/checks/ starts with; sourced after `set -euo pipefail`.
#   root, build_root          the tree and its builds
#   need FILE...              stops the check when a file it needs was not built
#   enter_work [--wine|--wine-display]
#                             a scratch folder ($work, made the current one), removed
#                             at exit; with --wine a Wine prefix of its own as well
#                             (and a virtual display), see wine.sh
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tools/lib/project.sh"
source "$root/tools/lib/wine.sh"

need() {
  local f
  for f; do [ -e "$f" ] || { echo "missing $f (build native and win64 first)"; exit 1; }; done
}

enter_work() {
  work=$(mktemp -d)
  case ${1:-} in
    --wine) wine_start ;;
    --wine-display) wine_start --display ;;
  esac
  trap 'wine_stop; rm -rf "$work"' EXIT
  cd "$work"
}
