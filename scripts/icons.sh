#!/usr/bin/env bash
# Renders the program's icon at 48, 128 and 256 pixels from the session
# packaging/icons/creasewell.json, with creasewell-render, into a folder
# (default packaging/icons, where the checked-in copies live).
# Usage: scripts/icons.sh [RENDER [FOLDER]]   (RENDER: build/creasewell-render)
set -euo pipefail
cd "$(dirname "$0")/.."
render=${1:-build/creasewell-render}
out=${2:-packaging/icons}
for size in 48 128 256; do
  "$render" --quiet --size "${size}x${size}" --supersample 4 \
    -o "$out/creasewell-$size.png" packaging/icons/creasewell.json
done
