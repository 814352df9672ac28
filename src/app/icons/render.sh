#!/usr/bin/env bash
# Renders the application icon's PNG sizes from tarnwick.svg (needs rsvg-convert, package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 256; do
  rsvg-convert -w "$size" -h "$size" tarnwick.svg -o "tarnwick-$size.png"
done
python3 make-ico.py  # tarnwick.ico for Windows, from the PNGs
