#!/usr/bin/env bash
# Runs a command against a headless X server of its own (Xvfb, with Mesa's
# software renderer), whatever display may happen to be there, and stops the
# server by its process id when the command ends, whether it passed or not.
# Usage: scripts/headless.sh COMMAND [ARG...]
set -euo pipefail

fifo=$(mktemp -u)
mkfifo "$fifo"
# -displayfd makes Xvfb pick a free display itself and tell us its number.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 30 display <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$display"
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
unset WAYLAND_DISPLAY
set +e
"$@"
status=$?
set -e
exit $status
