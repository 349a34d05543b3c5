#!/usr/bin/env bash
# Regenerates the committed PNG artwork of both brandings from their SVG sources.
# Developer tool only: the build uses the committed PNGs and does not need rsvg-convert
# (Debian package librsvg2-bin).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
res="$root/NepInstaller/res"

if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "render-art: rsvg-convert not found (apt-get install librsvg2-bin)" >&2
  exit 1
fi

# name width height
art=(
  "bitmap139 647 145"
  "bitmap135 175 360"
  "bitmap136 175 360"
  "bitmap137 175 360"
  "bitmap138 175 360"
  "icon128 32 32"
  "icon128-16 16 16"
  "icon128-48 48 48"
  "icon128-256 256 256"
  "icon132 32 32"
  "icon133 32 32"
)

# Width and height from the PNG's IHDR chunk (big-endian at offsets 16 and 20).
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

status=0
for branding in NepInstaller NepInstallerQV; do
  for entry in "${art[@]}"; do
    read -r name w h <<<"$entry"
    svg="$res/$branding/src/$name.svg"
    png="$res/$branding/$name.png"
    rsvg-convert --width "$w" --height "$h" --format png --output "$png" "$svg"
    got="$(png_size "$png")"
    if [[ "$got" != "$w $h" ]]; then
      echo "render-art: $png is $got, expected $w $h" >&2
      status=1
    else
      echo "$branding/$name.png ${w}x${h}"
    fi
  done
done
exit $status
