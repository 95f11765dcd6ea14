#!/usr/bin/env bash
# A loop, or a zoom, split four ways over GNU parallel, as over cores or
# hosts, must give the very files of one run over all its frames: no frame
# may depend on the frames rendered before it in the same run (a zoom's
# reference orbit is kept from frame to frame).
# Usage: tests/split_loop.sh path/to/creasewell-render [--zoom]
set -euo pipefail
render=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/creasewell-split-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
if [ "${2:-}" = --zoom ]; then
  # 24 frames from the whole set down to 1e-15 near i, turned, with a fold
  # 1e-30 from i that squares the scale: past double precision in the
  # later half, where the reference orbit is kept from frame to frame.
  cat >session.json <<'JSON'
{"creasewell": 1, "julia": false,
 "center": ["-0.00000000000000000000000000000013", "1.00000000000000000000000000000021"],
 "radius": [1e-15, 4e-16],
 "points": [["-0.00000000000000000000000000000053", "1.00000000000000000000000000000041"]]}
JSON
  what=(--zoom 24)
else
  # Julia mode, three keyframes at 1/8 of a keyframe per frame: 24 frames.
  cat >session.json <<'JSON'
{"creasewell": 1,
 "keyframes": [[[-0.12, 0.75]], [[0.28, 0.01], [-0.4, 0.6]], [[-0.75, 0.1], [0.2, 0.4]]],
 "speed": 0.125}
JSON
  what=(--loop)
fi
mkdir single split
"$render" "${what[@]}" --quiet --size 96x54 -o single/f_%04d.png session.json
parallel --will-cite -j4 "$render" "${what[@]}" --quiet --size 96x54 --frames {} \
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
# The frames move: not every frame is the same image.
if [ "$(md5sum single/* | cut -d' ' -f1 | sort -u | wc -l)" -lt 24 ]; then
  echo "some frames are the same image" >&2
  failed=1
fi
[ $failed -eq 0 ] && echo "24 frames of ${what[0]}, split four ways: the same files"
exit $failed
