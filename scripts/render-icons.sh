#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG. Run after changing the SVG and commit the
# PNGs with it, so the build needs no SVG renderer (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../data/icons/hicolor"
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" scalable/apps/vesotrek.svg -o "${size}x${size}/apps/vesotrek.png"
done
