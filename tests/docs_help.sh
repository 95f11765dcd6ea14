#!/usr/bin/env bash
# docs/controls.md shows the help text as H prints it: its ```text block
# must be tests/help.txt line for line, so that the page cannot drift from
# the program.
set -euo pipefail
page=$1 golden=$2
shown=$(sed -n '/^```text$/,/^```$/p' "$page" | sed '1d;$d')
if [ "$shown" != "$(cat "$golden")" ]; then
    echo "docs_help: the help text of $page differs from $golden:" >&2
    diff <(printf '%s\n' "$shown") "$golden" >&2 || true
    exit 1
fi
echo "docs_help: $(printf '%s\n' "$shown" | wc -l) lines, as $golden"
