# Running the 64-bit Windows programs under Wine; sourced by the scripts
# that do.
#   wine_start [--display]   a fresh prefix of its own (WINEPREFIX), quiet Wine,
#                            and with --display a private virtual display (DISPLAY)
#   wine_run PROGRAM ARGS... runs a program (the 64-bit loader: Debian's `wine`
#                            wrapper picks the 32-bit one); a program started
#                            in the background runs "$wine_loader" itself
#   wine_end_programs        ends every program still running in the prefix
#   wine_capture FILE.png    a picture of the virtual display (xwd, convert)
#   wine_stop                ends the prefix's wineserver and the display, removes
#                            the prefix; wine_start arranges it for the script's exit
# A script with an EXIT trap of its own calls wine_stop from it.
wine_loader=/usr/lib/wine/wine64
# Debian keeps wineserver beside the loader, off the PATH.
wine_server=/usr/lib/wine/wineserver
wine_xvfb=

wine_start() {
  WINEPREFIX=$(mktemp -d)
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_stop EXIT
  [ "${1:-}" = --display ] || return 0
  command -v Xvfb >/dev/null || { echo "Xvfb is needed (package xvfb)" >&2; return 1; }
  local display=99
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    while [ -e /tmp/.X$display-lock ] || [ -e /tmp/.X11-unix/X$display ]; do display=$((display + 1)); done
    Xvfb :$display -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    wine_xvfb=$!
    # Another script may have taken the same number a moment earlier.
    for _ in $(seq 50); do
      [ -e /tmp/.X11-unix/X$display ] && kill -0 $wine_xvfb 2>/dev/null && break
      kill -0 $wine_xvfb 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 $wine_xvfb 2>/dev/null; then
      export DISPLAY=:$display
      return 0
    fi
    display=$((display + 1))
  done
  echo "no virtual display could be started" >&2
  return 1
}

wine_run() { "$wine_loader" "$@"; }

# A picture of the screen: the root window, then every visible top-level window
# read from the window itself and laid over it from the bottom of the stack up
# (without a window manager the root alone can miss a popup's pixels).
wine_capture() {
  local out=$1 work id geometry w h x y
  work=$(mktemp -d)
  xwd -root -silent | convert xwd:- "$work/screen.png"
  xwininfo -root -children | grep -E '^ +0x[0-9a-f]+ ' | tac | while read -r id _; do
    geometry=$(xwininfo -id "$id" 2>/dev/null) || continue
    grep -q 'IsViewable' <<<"$geometry" || continue
    w=$(sed -n 's/^ *Width: //p' <<<"$geometry"); h=$(sed -n 's/^ *Height: //p' <<<"$geometry")
    x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$geometry"); y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$geometry")
    [ "${w:-1}" -gt 1 ] && [ "${h:-1}" -gt 1 ] || continue
    xwd -id "$id" -silent 2>/dev/null | convert xwd:- "$work/window.png" 2>/dev/null || continue
    convert "$work/screen.png" "$work/window.png" -geometry "+$x+$y" -composite "$work/screen.png"
  done
  mv "$work/screen.png" "$out"
  rm -rf "$work"
}

wine_end_programs() { "$wine_server" -k >/dev/null 2>&1 || true; }

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || return 0
  wine_end_programs
  if [ -n "$wine_xvfb" ]; then
    kill $wine_xvfb 2>/dev/null || true
    wait $wine_xvfb 2>/dev/null || true
    wine_xvfb=
  fi
  rm -rf "$WINEPREFIX" 2>/dev/null || { sleep 2; rm -rf "$WINEPREFIX"; }
  unset WINEPREFIX
}
