#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Renders the program icon and the logo from their SVG sources in ui/art/
# into the PNGs in ui/icons/ (committed, so a build needs no SVG renderer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S ui/art -B build/art >/dev/null
cmake --build build/art
# 16 pixels has a drawing of its own, made pixel by pixel for that size.
build/art/render-art ui/art/brenvik-16.svg ui/icons/brenvik-16.png 16 16
for size in 32 48 64 128 256; do
    build/art/render-art ui/art/brenvik.svg "ui/icons/brenvik-$size.png" "$size" "$size"
done
build/art/render-art ui/art/logo.svg ui/icons/logo.png 64 136 opaque
echo "ui/icons/ rendered"
