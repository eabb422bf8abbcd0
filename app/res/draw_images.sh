#!/usr/bin/env bash
# Redraws the program's pictures (application icon, sheet logo, splash bitmap
# and the partner pictures of the information pages) with ImageMagick.
# The results are committed next to this script; run it only to change them.
# Palette: navy #1B3A5C, blue #2C6FAF, amber #FFC96D, light grey #F4F6F8.
set -euo pipefail
cd "$(dirname "$0")"
regular=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
bmp() { local out=${!#}; convert "${@:1:$#-1}" -alpha off -type TrueColor "BMP3:$out"; }

# The product mark: an amber delta over a blue rounded square.
mark() {  # size output
  local s=$1 r=$(( $1 / 5 )) m=$(( $1 / 16 ))
  convert -size "${s}x${s}" xc:none \
    \( -size "${s}x${s}" gradient:'#2C6FAF-#1B3A5C' \) \
    \( -size "${s}x${s}" xc:black -fill white -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $r,$r" \) \
    -delete 0 -alpha off -compose CopyOpacity -composite \
    -fill '#FFC96D' -stroke none \
    -draw "polygon $((s/2)),$((s*22/100)) $((s*80/100)),$((s*76/100)) $((s*20/100)),$((s*76/100))" \
    -fill '#1B3A5C' \
    -draw "polygon $((s/2)),$((s*44/100)) $((s*64/100)),$((s*68/100)) $((s*36/100)),$((s*68/100))" \
    "$2"
}
for s in 16 32 48 256; do mark $s "$tmp/icon$s.png"; done
convert "$tmp/icon16.png" "$tmp/icon32.png" "$tmp/icon48.png" "$tmp/icon256.png" plenvok.ico

# Sheet logo, 158 x 27: mark and product name on the dialog face colour.
mark 23 "$tmp/mark23.png"
bmp -size 158x27 xc:'#F0F0F0' "$tmp/mark23.png" -geometry +2+2 -composite \
  -font "$bold" -pointsize 15 -fill '#1B3A5C' -annotate +30+19 'Plenvok' \
  -font "$regular" -pointsize 10 -fill '#2C6FAF' -annotate +104+19 'v2.55' \
  -fill '#FFC96D' -draw 'rectangle 104,22 133,23' logo.bmp

# Splash, 560 x 360: banner above, status line area (91,274)-(469,340) below.
mark 96 "$tmp/mark96.png"
convert -size 560x200 gradient:'#2C6FAF-#1B3A5C' "$tmp/banner.png"
bmp -size 560x360 xc:'#FFFFFF' "$tmp/banner.png" -geometry +0+0 -composite \
  -fill '#FFC96D' -draw 'rectangle 0,200 559,203' \
  "$tmp/mark96.png" -geometry +40+52 -composite \
  -font "$bold" -pointsize 46 -fill white -annotate +160+112 'Plenvok™' \
  -font "$regular" -pointsize 15 -fill '#DCE8F4' -annotate +163+142 'Binary delta patching for Windows' \
  -font "$regular" -pointsize 12 -fill '#FFC96D' -annotate +163+168 'Version 2.55.107 · Thalvex™ engine' \
  -font "$regular" -pointsize 11 -fill '#5A6B7D' -annotate +40+236 'Encoder · Decoder · Patch installer builder' \
  -fill '#E3E8EE' -draw 'rectangle 91,268 469,269' \
  -font "$regular" -pointsize 10 -fill '#A0A8B0' -annotate +40+348 '© Kestrawn. All rights reserved.' \
  splash.bmp

# Partner and trademark pictures, 150 x 44 each: emblem, name, one-word line.
# A name too long for the 98 pixels right of the emblem is set smaller.
name_size() {  # name
  local size
  for size in 13 12 11 10; do
    [ "$(convert -font "$bold" -pointsize $size label:"$1" -format %w info:)" -le 98 ] && break
  done
  echo $size
}
picture() {  # output emblem-colour name line shape
  local shape
  case $5 in
    circle)  shape="circle 22,22 22,6" ;;
    diamond) shape="polygon 22,5 39,22 22,39 5,22" ;;
    square)  shape="roundrectangle 7,7 37,37 6,6" ;;
    delta)   shape="polygon 22,6 39,37 5,37" ;;
    hex)     shape="polygon 13,6 31,6 40,22 31,38 13,38 4,22" ;;
    wave)    shape="ellipse 22,22 17,11 0,360" ;;
  esac
  bmp -size 150x44 xc:'#FFFFFF' -fill "$2" -draw "$shape" \
    -fill white -draw "circle 22,22 22,16" \
    -font "$bold" -pointsize "$(name_size "$3")" -fill '#1B3A5C' -annotate +48+21 "$3" \
    -font "$regular" -pointsize 9 -fill '#5A6B7D' -annotate +48+35 "$4" \
    -fill none -stroke '#D5DBE2' -draw 'rectangle 0,0 149,43' "$1"
}
picture partner_ardentvale.bmp '#2C6FAF' 'Ardent Vale' 'Build services' circle
picture partner_corvasse.bmp   '#3F8F6B' 'Corvasse' 'Test laboratory' diamond
picture partner_lumenquarry.bmp '#C0703A' 'Lumen Quarry' 'Distribution' hex
picture mark_thalvex.bmp       '#1B3A5C' 'Thalvex™' 'Extended engine' delta
picture mark_fenwisp.bmp       '#FFB23F' 'Fenwisp™' 'Core elements' wave
picture mark_kestrawn.bmp      '#2C6FAF' 'Kestrawn' 'The publisher' square

# The Installer page's preview button, 32 x 32: a small window whose
# background runs from the installer's default gradient start to its end.
preview() {  # size output
  local s=$1 t=$(( $1 * 3 / 16 ))
  convert -size "${s}x${s}" xc:none \
    -fill '#1B3A5C' -draw "roundrectangle 1,2 $((s-2)),$((s-3)) 2,2" \
    \( -size "$((s-4))x$((s-t-6))" gradient:'#030387-#FF00FF' \) -geometry +2+$((t+2)) -composite \
    -fill '#FFC96D' -draw "rectangle $((s-t-1)),3 $((s-4)),$((t))" "$2"
}
preview 16 "$tmp/preview16.png"; preview 32 "$tmp/preview32.png"
convert "$tmp/preview16.png" "$tmp/preview32.png" preview.ico
