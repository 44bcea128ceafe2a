#!/usr/bin/env bash
# Draws the application icon (a chat bubble on a rounded square, 256 x 256, 32 bits per pixel)
# with ImageMagick and wraps the PNG, as it is, into an icon file with one image, so the icon
# resource is PNG-compressed. Run by hand after changing the drawing; both files are committed.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 gradient:'#3a7bd5-#1f4e9c' \
  \( -size 256x256 xc:none -fill white -draw 'roundrectangle 8,8 247,247 56,56' \) \
  -alpha set -compose DstIn -composite \
  -compose Over \
  -fill white -draw 'roundrectangle 52,62 204,170 36,36' \
  -fill white -draw 'polygon 84,160 84,206 128,164' \
  -fill '#2b63b8' -draw 'circle 88,116 88,130' -draw 'circle 128,116 128,130' -draw 'circle 168,116 168,130' \
  -define png:color-type=6 PNG32:app_icon.png
python3 - <<'PY'
import struct
png = open("app_icon.png", "rb").read()
# ICONDIR, one ICONDIRENTRY (0 = 256 for width and height), then the PNG stream.
header = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 6 + 16)
open("app_icon.ico", "wb").write(header + entry + png)
PY
