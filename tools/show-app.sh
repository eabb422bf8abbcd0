#!/usr/bin/env bash
# Starts the desktop program Plenvok_x86.exe of the 64-bit Windows build under Wine.
#   tools/show-app.sh                 with a display ($DISPLAY set): runs the program
#                                     until it is closed
#   tools/show-app.sh [--pages] [shot.png]
#                                     without a display (or with --pages / a file
#                                     name): runs it on a private Xvfb display,
#                                     saves a screenshot of the splash and of the
#                                     sheet (--pages: of every page) and prints
#                                     where the pictures are
# Builds the win64 configuration first when the program is missing.
# Environment: BUILD_ROOT (default build/), SHOT_DIR (default $BUILD_ROOT/screenshots),
# PLENVOK_BIN (a folder holding Plenvok_x86.exe and the libraries; default $BUILD_ROOT/win64/bin).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/lib/project.sh"
bin=${PLENVOK_BIN:-$build_root/win64/bin}
program=$bin/Plenvok_x86.exe
source "$root/tools/lib/wine.sh"

all_pages=0 shot=
for arg in "$@"; do
  case $arg in
    --pages) all_pages=1 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) shot=$arg ;;
  esac
done

[ -f "$program" ] || "$root/tools/build.sh" win64
[ -f "$program" ] || { echo "show-app.sh: $program was not built" >&2; exit 1; }

if [ -n "${DISPLAY:-}" ] && [ -z "$shot" ] && [ $all_pages -eq 0 ]; then
  cd "$bin" && exec env WINEDEBUG=${WINEDEBUG:--all} "$wine_loader" "$program"
fi

for tool in Xvfb xwd xwininfo convert; do
  command -v $tool >/dev/null || { echo "show-app.sh: $tool is needed (packages xvfb, x11-apps, imagemagick)" >&2; exit 1; }
done
shot_dir=${SHOT_DIR:-$build_root/screenshots}
mkdir -p "$shot_dir"
[ -n "$shot" ] || shot=$shot_dir/plenvok-sheet.png
mkdir -p "$(dirname "$shot")"

wine_start --display

snap() { wine_capture "$1"; echo "saved $1"; }

# Let Wine create its prefix before the program's own timing starts.
wine_run cmd /c exit >/dev/null 2>&1 || true
(cd "$bin" && exec "$wine_loader" "$program") >/dev/null 2>&1 &
# The splash shows for about two seconds once the program is up.
for _ in $(seq 50); do
  xwininfo -root -children 2>/dev/null | grep -q 'Welcome To Plenvok' && break
  sleep 0.2
done
sleep 0.5
snap "$shot_dir/plenvok-splash.png"
sleep 4
snap "$shot"

if [ $all_pages -eq 1 ] && command -v xdotool >/dev/null; then
  # No window manager: give the sheet the keyboard focus, then page with Ctrl+PgDn.
  sheet=$(xdotool search --name 'Binary Delta Patcher' 2>/dev/null | head -n 1 || true)
  [ -n "$sheet" ] && xdotool windowfocus --sync "$sheet" 2>/dev/null || true
  page=1
  while [ $page -lt 5 ]; do
    xdotool key ctrl+Next 2>/dev/null || break
    sleep 0.8
    next=$shot_dir/plenvok-page-$page.png
    wine_capture "$next"
    # Back at the first page: every page has been seen.
    if [ "$(compare -metric AE "$shot" "$next" null: 2>&1 || true)" = 0 ]; then rm -f "$next"; break; fi
    echo "saved $next"
    page=$((page + 1))
  done
fi
