#!/usr/bin/env bash
# A loop split four ways over GNU parallel, as over cores or hosts, must give
# the very files of one run over the whole loop.
# Usage: tests/split_loop.sh path/to/creasewell-render
set -euo pipefail
render=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/creasewell-split-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# Julia mode, three keyframes at 1/8 of a keyframe per frame: 24 frames.
cat >session.json <<'JSON'
{"creasewell": 1,
 "keyframes": [[[-0.12, 0.75]], [[0.28, 0.01], [-0.4, 0.6]], [[-0.75, 0.1], [0.2, 0.4]]],
 "speed": 0.125}
JSON
mkdir single split
"$render" --loop --quiet --size 96x54 -o single/f_%04d.png session.json
parallel --will-cite -j4 "$render" --loop --quiet --size 96x54 --frames {} \
  -o split/f_%04d.png session.json ::: 0:6 6:12 12:18 18:24
n=$(ls single | wc -l)
if [ "$n" -ne 24 ] || [ "$(ls split | wc -l)" -ne 24 ]; then
  echo "expected 24 frames each: $n in one run, $(ls split | wc -l) split" >&2
  exit 1
fi
failed=0
for f in single/*; do
  cmp -s "$f" "split/${f#single/}" || { echo "differs: ${f#single/}" >&2; failed=1; }
done
# The loop moves: not every frame is the same image.
if [ "$(md5sum single/* | cut -d' ' -f1 | sort -u | wc -l)" -lt 2 ]; then
  echo "every frame is the same image" >&2
  failed=1
fi
[ $failed -eq 0 ] && echo "24 frames, split four ways: the same files"
exit $failed
