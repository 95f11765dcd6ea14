#!/usr/bin/env bash
# Runs one Windows program of creasewell under Wine.  cmake/mingw-*.cmake
# name this script as the emulator of the Windows builds, so CTest runs the
# cross-built tests through it (and lists their cases through it).
#
#   scripts/wine-run.sh PROG.exe [ARGS...]
#
# The prefix is build/windows/prefix (CREASEWELL_WINEPREFIX overrides it),
# never one of the user's: it must have been made by
# "scripts/windows-wine.sh prefix", or wine would make one by itself, with
# other settings, on the first run.  The display is the X server of
# "scripts/windows-wine.sh start-x" while that runs, else $DISPLAY.
#
# A wine run is judged by what it printed as well as by its exit status:
# without a working wine32 a 32-bit program dies while wine can still exit
# 0 (so a 32-bit program is refused at once when the 32-bit loader is
# missing), and a program that died without a word can leave status 0.
# So a GoogleTest program (any --gtest_ argument) passes only when it says
# so: a listing (--gtest_list_tests) must list at least one test; a run must
# exit with 0, report as many tests passed as ran, at least one, and none
# failed (a skipped test is not a passed one).
#
# A GoogleTest program's output is collected in a file and printed when it
# has ended, CR LF as LF.  The first wine process of a wineserver starts
# the prefix's services, which inherit its standard output and error; were
# that a pipe (CTest reads a test listing through one, before any fixture
# has started the persistent wineserver), it would stay open until that
# wineserver ends.  Any other program keeps its output as it comes, and its
# exit status is this script's.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WIN=$ROOT/build/windows
RUN=$WIN/run
export WINEPREFIX=${CREASEWELL_WINEPREFIX:-$WIN/prefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono/Gecko installers (they would ask to download): not needed here.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
# Mesa's software renderer, as for the Linux tests (scripts/headless.sh).
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe}
unset WAYLAND_DISPLAY

log() { echo "wine-run: $*" >&2; }

[ $# -ge 1 ] || { log "usage: wine-run.sh PROG.exe [ARGS...]"; exit 2; }
[ -f "$WINEPREFIX/.creasewell-prefix" ] \
    || { log "no Wine prefix in $WINEPREFIX (scripts/windows-wine.sh prefix makes it)"; exit 1; }

# Machine field of a PE file's COFF header: 14c = i386, 8664 = x86-64.
pe_machine() {
    local off
    off=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
    od -An -t x2 -j $((off + 4)) -N 2 "$1" | tr -d ' '
}
if [ -f "$1" ] && [ "$(pe_machine "$1")" = 014c ] && [ ! -x /usr/lib/wine/wine ]; then
    log "$1 is 32-bit but wine32:i386 is missing (scripts/windows-wine.sh install)"; exit 1
fi

pid=$(cat "$RUN/xvfb.pid" 2>/dev/null || true)
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ -f "$RUN/xvfb.display" ]; then
    DISPLAY=$(cat "$RUN/xvfb.display"); export DISPLAY
fi

mode=plain
for arg in "${@:2}"; do
    case $arg in
        --gtest_list_tests) mode=list; break ;;
        --gtest_*) mode=gtest ;;
    esac
done

if [ "$mode" = plain ]; then
    exec wine "$@"
fi

out=$(mktemp "${TMPDIR:-/tmp}/creasewell-wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT
status=0
wine "$@" < /dev/null > "$out" 2>&1 || status=$?
text=$(tr -d '\r' < "$out")
printf '%s\n' "$text"

if [ "$mode" = list ]; then
    listed=$(printf '%s\n' "$text" | grep -c '^  [^ ]' || true)
    if [ "$status" -ne 0 ] || [ "$listed" -eq 0 ]; then
        log "$1 listed $listed tests, exit status $status"; exit 1
    fi
    exit 0
fi

ran=$(printf '%s\n' "$text" | sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' | tail -n 1)
passed=$(printf '%s\n' "$text" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' | tail -n 1)
if [ "$status" -eq 0 ] && [ -n "$ran" ] && [ "$ran" -gt 0 ] && [ "${passed:-x}" = "$ran" ] \
    && ! printf '%s\n' "$text" | grep -q '^\[  FAILED  \]'; then
    exit 0
fi
log "$1: exit status $status, ${ran:-no} tests ran, ${passed:-none} passed"
[ "$status" -ne 0 ] && exit "$status"
exit 1
