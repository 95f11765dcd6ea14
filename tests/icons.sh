#!/usr/bin/env bash
# The icons kept in packaging/icons are what scripts/icons.sh renders with
# this build's creasewell-render, byte for byte: a change to the renderer
# or to the icon's session that alters them fails here until they are
# rendered again (scripts/icons.sh) and checked in.
#   tests/icons.sh RENDER
set -uo pipefail
cd "$(dirname "$0")/.."
fresh=$(mktemp -d "${TMPDIR:-/tmp}/creasewell-icons.XXXXXX") || exit 1
trap 'rm -rf "$fresh"' EXIT
scripts/icons.sh "$1" "$fresh" || { echo "FAIL: scripts/icons.sh $1 failed"; exit 1; }
failed=0
for size in 48 128 256; do
  if ! cmp "packaging/icons/creasewell-$size.png" "$fresh/creasewell-$size.png"; then
    echo "FAIL: packaging/icons/creasewell-$size.png is not what scripts/icons.sh renders now"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "the icons are as scripts/icons.sh renders them"
exit "$failed"
