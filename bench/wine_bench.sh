#!/usr/bin/env bash
# creasewell-render of both Windows builds under Wine beside the Linux build,
# in one run on one machine: 3840 x 2160 stills with 2 x 2 samples a pixel,
# of the home view and of a fold scene (tests/sessions/full.json), on a
# fixed number of threads, written as a PPM file so that the time is the
# renderer's (PNG encoding is zlib's, built apart for each).  Each
# program's start-up (Wine's is about half a second) is measured as a 1 x 1
# still of the same scene and taken off.  The programs take turns, run
# after run, so that a slower minute of a shared machine falls on all of
# them; each round runs the three full stills first and then the three
# start-ups, since a Wine run straight after a Wine program of its own arch
# had ended took up to a third longer (the old process presumably still
# being taken down), which would count against Wine.  Each figure is the median of the runs: Wine's start-up alone
# varies by a fifth of a second from run to run, as much as the difference
# to be shown, and the fastest full run seldom holds the fastest start-up,
# so the fastest of each would overstate what remains.  The instruction set each
# build renders with is the first (widest) one its engine test lists as
# compiled and run by this processor.  It only reports.
#
#   bench/wine_bench.sh [THREADS [RUNS]]     (default 4 threads, 9 runs)
#
# Needs make build and make windows (make bench-windows does both), and the
# Wine prefix of scripts/windows-wine.sh; it starts and stops an X server
# and a wineserver of its own by their process ids, as the check does.
set -euo pipefail
export LC_ALL=C

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
THREADS=${1:-4}
RUNS=${2:-9}
WIN=build/windows
WINE=$ROOT/scripts/windows-wine.sh

names=(Linux Win64 Win32)
programs=("$ROOT/build/creasewell-render" "$ROOT/$WIN/x86_64/creasewell-render.exe"
          "$ROOT/$WIN/i686/creasewell-render.exe")
tests=("$ROOT/build/tests/test_engine" "$ROOT/$WIN/x86_64/tests/test_engine.exe"
       "$ROOT/$WIN/i686/tests/test_engine.exe")
for f in "${programs[@]}" "${tests[@]}"; do
    [ -f "$f" ] || { echo "wine_bench: $f is missing (make build, make windows)" >&2; exit 1; }
done

$WINE prefix > /dev/null
trap '$WINE stop > /dev/null 2>&1 || true' EXIT
trap 'exit 130' INT TERM HUP
$WINE start > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"; $WINE stop > /dev/null 2>&1 || true' EXIT
printf '{"creasewell": 1}\n' > "$work/home.json"
cp tests/sessions/full.json "$work/folds.json"
scenes=(home folds)

# The program's command line, under Wine for the .exe files.
launcher() {  # INDEX
    if [ "$1" -eq 0 ]; then echo "${programs[0]}"; else echo "$WINE run ${programs[$1]}"; fi
}

# Seconds one run takes, its output on /dev/null; a failed run stops the
# benchmark, whose figures would mean nothing.
seconds() {  # INDEX SIZE SCENE
    local start end status=0
    start=$EPOCHREALTIME
    # shellcheck disable=SC2046
    # In the scene's folder, by a relative name: Wine would hand a Unix
    # path on as it is, which the program reads as an option.
    (cd "$work" && exec $(launcher "$1") --quiet --threads "$THREADS" --size "$2" --supersample 2 \
        -o still.ppm "$3.json" < /dev/null > /dev/null 2> stderr) || status=$?
    end=$EPOCHREALTIME
    if [ "$status" -ne 0 ]; then
        echo "wine_bench: ${names[$1]} failed (status $status): $(cat "$work/stderr")" >&2; exit 1
    fi
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

target() {  # INDEX
    local out
    if [ "$1" -eq 0 ]; then
        out=$("${tests[0]}" --gtest_filter=instruction_sets.give_the_same_bytes 2>&1 || true)
    else
        out=$($WINE run "${tests[$1]}" --gtest_filter=instruction_sets.give_the_same_bytes 2>&1 || true)
    fi
    sed -n 's/^compared with [A-Z0-9_]*: *\([A-Z0-9_]*\).*/\1/p' <<< "$out" | tr -d '\r' | head -n 1
}

for i in 0 1 2; do target_of[$i]=$(target "$i"); done

for r in $(seq "$RUNS"); do
    for scene in "${scenes[@]}"; do
        for i in 0 1 2; do seconds "$i" 3840x2160 "$scene" >> "$work/full-$i-$scene"; done
        for i in 0 1 2; do seconds "$i" 1x1 "$scene" >> "$work/start-$i-$scene"; done
    done
done

printf 'creasewell-render, 3840x2160 with 2x2 samples, %s threads, median of %s runs, start-up (a 1x1 still) taken off\n' \
    "$THREADS" "$RUNS"
printf '%-6s %-8s' build target
for scene in "${scenes[@]}"; do printf ' %10s %8s %8s' "$scene start" "$scene" "/ Linux"; done
printf '\n'
for i in 0 1 2; do
    printf '%-6s %-8s' "${names[$i]}" "${target_of[$i]:-?}"
    for scene in "${scenes[@]}"; do
        s=$(median < "$work/start-$i-$scene")
        f=$(median < "$work/full-$i-$scene")
        net=$(awk -v f="$f" -v s="$s" 'BEGIN { printf "%.3f", f - s }')
        [ "$i" -ne 0 ] || eval "linux_$scene=$net"
        base=$(eval echo "\$linux_$scene")
        printf ' %8.3f s %6.3f s %8.2f' "$s" "$net" "$(awk -v a="$net" -v b="$base" 'BEGIN { print a / b }')"
    done
    printf '\n'
done
echo "target: Win64 / Linux at most 1.15 for each scene"
