#!/usr/bin/env bash
# Draws the program icon (a white "C" and a red dot on a blue rounded square) and writes
# the packaging icons and the window icon sizes. The outputs are committed; run this again only
# when the drawing changes. Needs ImageMagick and /usr/bin/python3.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 1024x1024 xc:none \
  -fill '#1b3f8f' -draw 'roundrectangle 64,64 960,960 200,200' \
  -fill none -stroke white -strokewidth 120 -draw 'circle 512,512 512,252' \
  -stroke none -fill '#1b3f8f' -draw 'polygon 512,512 860,220 860,804' \
  -stroke none -fill '#e8414d' -draw 'circle 700,512 700,590' \
  "$work/master.png"

size() { convert "$work/master.png" -filter Lanczos -resize "$1x$1" -strip "PNG32:$2"; }

mkdir -p window
for s in 16 24 32 48 64 256; do size "$s" "window/icon-$s.png"; done
size 32 32x32.png
size 128 128x128.png
size 256 128x128@2x.png
convert window/icon-16.png window/icon-24.png window/icon-32.png window/icon-48.png \
  window/icon-64.png window/icon-256.png icon.ico
for s in 16 32 64 128 256 512 1024; do size "$s" "$work/icns-$s.png"; done

# ICNS: a header, then one PNG per size tagged with its type code.
/usr/bin/python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
types = [('icp4', 16), ('icp5', 32), ('icp6', 64), ('ic07', 128), ('ic08', 256), ('ic09', 512), ('ic10', 1024)]
body = b''
for code, px in types:
    data = open(f'{work}/icns-{px}.png', 'rb').read()
    body += code.encode() + struct.pack('>I', len(data) + 8) + data
open('icon.icns', 'wb').write(b'icns' + struct.pack('>I', len(body) + 8) + body)
PY
