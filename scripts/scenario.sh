#!/usr/bin/env bash
# One session of the real program driven by real X input (xdotool), the same
# for every build, so that the Linux program and the Windows programs under
# Wine can be compared output for output.
#
#   scripts/scenario.sh run [--processor] OUT PROGRAM [ARG...]
#       Runs the session with PROGRAM (e.g. build/creasewell, or
#       wine build/windows/x86_64/creasewell.exe) on $DISPLAY, in the empty
#       folder OUT/files, and checks it as it goes.  Leaves OUT/stderr.txt
#       (as written), OUT/stderr.lf.txt (CR LF read as LF, the stamp in file
#       names as STAMP), the images and the saved session in OUT/files.
#       With --processor the driver offers OpenGL 3.3 only
#       (MESA_GL_VERSION_OVERRIDE), so the program must say that it draws
#       on the processor, and every image is the processor renderer's.
#   scripts/scenario.sh compare OUT OUT...
#       The normalised standard error of every OUT must equal the first
#       one's, every image must equal the first one's with the same
#       running number, and the saved session the first one's, byte for
#       byte.
#   scripts/scenario.sh reopen OUT RUN... -- PROGRAM [ARG...]
#       PROGRAM opens the session saved by each RUN (an OUT of "run"), in a
#       folder of its own below OUT: its dump (D) must be the last dump of
#       that run, and SHIFT+W must write the file again byte for byte.
#
# The session: Mandelbrot mode, zoomed out twice; a left click and a
# keyframe, a right click (undo), another left click and a second keyframe;
# the speed raised four times with shift+] (1/64 -> 1/4 of a keyframe a
# frame), so shift+V records one loop of 8 images; screenshots of both
# keyframes; a wheel step up and one down, each about another pixel; a
# third point; a screenshot; the session saved (SHIFT+W); ESC.  A dump (D) follows every input that reads
# the pointer, and the script waits for it before the pointer moves again,
# since the program reads the pointer when it handles the event.  The
# points the program prints are checked against the same arithmetic done
# here in awk (IEEE double, like the program), the loop's images against the
# screenshots of the keyframes they show.  Below OpenGL 4.0 the program
# draws on the processor, so the session runs once on the shader and, with
# --processor, once on the processor with a 3.3 driver.  Before the
# shader's session, the program must refuse an OpenGL 2.0 driver
# (MESA_GL_VERSION_OVERRIDE), too old even to show the processor's frames,
# with exit status 1 and one line, which also shows that the exit status
# gets through.
#
# Every wait has a time limit; none is a fixed sleep.
set -euo pipefail

export LC_ALL=C

log() { echo "scenario: $*" >&2; }
fail() {
    log "FAILED: $*"
    if [ -n "${err_file:-}" ] && [ -f "$err_file" ]; then
        log "standard error so far:"
        sed 's/^/    /' "$err_file" >&2
    fi
    exit 1
}

width=1280 height=720
image_size=$((16 + width * height * 3))

# ------------------------------------------------------------ the session
# CR LF as LF (the Windows programs write standard error in text mode), the
# stamp in image and session names as STAMP.
normalise() { sed -e 's/\r$//' -e 's/creasewell_[0-9a-f]\{8\}\([_.]\)/creasewell_STAMP\1/g' "$1"; }

now() { date +%s%N; }

# The dump line of the plane point under window pixel (x, y) for the view
# (cx, cy, rx, ry), by the program's own steps in the same order.
point_of() {
    awk -v x="$1" -v y="$2" -v cx="$3" -v cy="$4" -v rx="$5" -v ry="$6" -v w=$width -v h=$height '
        BEGIN {
            ax = w / h; ay = 1.0
            tx = ((x + 0.5) / w - 0.5) * 2 * ax
            ty = (0.5 - (y + 0.5) / h) * 2 * ay
            printf "%.18f\t%.18f\n", tx * rx - ty * ry + cx, ty * rx + tx * ry + cy
        }'
}

# The view after a wheel step of dy at pixel (x, y): zoom by 0.9^dy about
# the plane point under the pointer.  Prints "cx cy rx ry" to 17 digits.
wheel_view() {
    awk -v x="$1" -v y="$2" -v dy="$3" -v cx="$4" -v cy="$5" -v rx="$6" -v ry="$7" -v w=$width -v h=$height '
        BEGIN {
            ax = w / h; ay = 1.0
            tx = ((x + 0.5) / w - 0.5) * 2 * ax
            ty = (0.5 - (y + 0.5) / h) * 2 * ay
            mx = tx * rx - ty * ry + cx; my = ty * rx + tx * ry + cy
            a = 0.9 ^ dy
            printf "%.17g %.17g %.17g %.17g\n", (cx - mx) * a + mx, (cy - my) * a + my, rx * a, ry * a
        }'
}

pid= window= window_pid=
cleanup_run() {
    # Only the processes this script started: the program (or wine's
    # start.exe for it) and, under Wine, the program's own process.
    local p
    for p in $pid $window_pid; do kill "$p" 2>/dev/null || true; done
}

running() { kill -0 "$pid" 2>/dev/null; }

# Waits until the normalised standard error has at least $1 lines; at most
# $2 seconds, or until the program has ended.
wait_lines() {
    local want=$1 deadline=$(( $(now) + $2 * 1000000000 ))
    while :; do
        [ "$(normalise "$err_file" | wc -l)" -ge "$want" ] && return 0
        running || { [ "$(normalise "$err_file" | wc -l)" -ge "$want" ] && return 0; return 1; }
        [ "$(now)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# Adds text to what the standard error must hold, waits for as many lines
# and compares: nothing more, nothing less, nothing else.
expect() {
    printf '%s' "$1" >> "$expected"
    local lines
    lines=$(wc -l < "$expected")
    wait_lines "$lines" "${2:-60}" || fail "waited for line $lines of standard error: $(tail -n 1 "$expected")"
    if ! cmp -s <(normalise "$err_file") "$expected"; then
        diff <(normalise "$err_file") "$expected" >&2 || true
        fail "standard error differs from the expected text (< program, > expected)"
    fi
}

key() { xdotool key --delay 20 "$@" || fail "xdotool key $*"; }
click() { xdotool mousemove --window "$window" "$1" "$2" click "$3" || fail "xdotool click $*"; }

saving() { printf "saving image 'creasewell_STAMP_%06d.ppm'\n" "$1"; }

refuses_old_opengl() {
    local out=$1; shift
    mkdir -p "$out/old-gl"
    local status=0
    ( cd "$out/old-gl" && MESA_GL_VERSION_OVERRIDE=2.0 timeout -k 5 120 "$@" \
        < /dev/null > ../old-gl.stdout 2> ../old-gl.stderr ) || status=$?
    local text
    text=$(sed 's/\r$//' "$out/old-gl.stderr")
    [ "$status" -eq 1 ] || fail "with OpenGL 2.0 only: exit status $status, not 1; standard error: $text"
    [ "$(sed 's/\r$//' "$out/old-gl.stderr" | wc -l)" -eq 1 ] \
        || fail "with OpenGL 2.0 only: not one line of standard error: $text"
    case $text in
        "creasewell: cannot create an OpenGL 4.0 core context ("*"); creasewell needs"*) ;;
        *) fail "with OpenGL 2.0 only: $text" ;;
    esac
    [ ! -s "$out/old-gl.stdout" ] || fail "with OpenGL 2.0 only: standard output not empty"
    [ -z "$(ls -A "$out/old-gl")" ] || fail "with OpenGL 2.0 only: files written"
    log "refuses OpenGL 2.0 with status 1: $text"
}

fallback_line="creasewell: no OpenGL 4.0 with double precision; drawing on the processor"

# The program made absolute where it is a relative path to a file: it runs
# in a folder of its own.  Sets "program".
absolute_program() {
    program=()
    local arg
    for arg in "$@"; do
        if [[ $arg == */* && $arg != /* && -e $arg ]]; then arg=$PWD/$arg; fi
        program+=("$arg")
    done
}

# Waits until no window named creasewell is left from an earlier program.
no_window_left() {
    local deadline=$(( $(now) + 60 * 1000000000 ))
    while xdotool search --name '^creasewell$' > /dev/null 2>&1; do
        [ "$(now)" -lt "$deadline" ] || fail "a window named creasewell is already there"
        sleep 0.1
    done
}

# Starts the program in folder $1, standard output to $2, standard error to
# $err_file; sets pid, window and window_pid once its window is focused.
start_program() {
    local dir=$1 stdout=$2; shift 2
    ( cd "$dir" && exec "$@" < /dev/null > "$stdout" 2> "$err_file" ) &
    pid=$!
    window=$(timeout 120 xdotool search --sync --onlyvisible --name '^creasewell$' | head -n 1) || true
    [ -n "$window" ] || fail "no window named creasewell within 120 s"
    window_pid=$(xdotool getwindowpid "$window" 2>/dev/null || true)
    xdotool windowfocus --sync "$window" || fail "cannot focus the window"
}

# Waits for the program to end after ESC, with status 0.
wait_exit() {
    local deadline=$(( $(now) + 60 * 1000000000 ))
    while running; do
        [ "$(now)" -lt "$deadline" ] || fail "the program did not end within 60 s of ESC"
        sleep 0.05
    done
    local status=0
    wait "$pid" || status=$?
    pid=
    [ "$status" -eq 0 ] || fail "exit status $status after ESC"
}

cmd_run() {
    local processor=0
    if [ "${1:-}" = --processor ]; then processor=1; shift; fi
    [ $# -ge 2 ] || { echo "usage: $0 run [--processor] OUT PROGRAM [ARG...]" >&2; exit 2; }
    [ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
    local out=$1; shift
    local program
    absolute_program "$@"
    set -- "${program[@]}"
    rm -rf "$out"
    mkdir -p "$out/files"
    out=$(cd "$out" && pwd)
    err_file=$out/stderr.txt
    expected=$out/expected.txt
    : > "$expected"
    local start
    start=$(now)

    if [ "$processor" -eq 1 ]; then
        export MESA_GL_VERSION_OVERRIDE=3.3
    else
        refuses_old_opengl "$out" "$@"
    fi

    # A window of an earlier program must not be taken for this one's.
    no_window_left
    trap cleanup_run EXIT
    start_program "$out/files" "$out/stdout.txt" "$@"
    log "window $window (pid ${window_pid:-?}) after $(( ($(now) - start) / 1000000 )) ms"
    [ "$processor" -eq 0 ] || expect "$fallback_line"$'\n'

    local cx=0 cy=0 rx=8 ry=0
    key m Down Down
    local a b c
    a=$(point_of 160 250 $cx $cy $rx $ry)
    b=$(point_of 1120 470 $cx $cy $rx $ry)
    # Keyframe 0: a alone; keyframe 1: b alone.
    click 160 250 1
    key d
    expect "----"$'\n'"$a"$'\n'
    key space
    click 160 250 3
    click 1120 470 1
    key d
    expect "----"$'\n'"$b"$'\n'
    key space

    # 1/64 * 2^4 = 1/4 of a keyframe a frame: two keyframes, 8 images; image
    # k shows phase (k + 1)/4, so image 3 is keyframe 1 and image 7 keyframe 0.
    key shift+bracketright shift+bracketright shift+bracketright shift+bracketright
    key shift+v
    local text="" i
    for i in 0 1 2 3 4 5 6 7; do text+=$(saving $i)$'\n'; done
    expect "$text" 300
    # The recording ends on keyframe 1; once D is handled, every image is
    # complete.  Then the screenshots of keyframe 1 and keyframe 0.
    key d
    expect "----"$'\n'"$b"$'\n'
    key shift+s d
    expect "$(saving 8)"$'\n'"----"$'\n'"$b"$'\n'
    # SHIFT+S saves the frame drawn before it: in the same batch of events
    # as LEFT it would save keyframe 1 again, so LEFT is seen done first.
    key Left d
    expect "----"$'\n'"$a"$'\n'
    key shift+s d
    expect "$(saving 9)"$'\n'"----"$'\n'"$a"$'\n'

    # The wheel: one step in at the centre, one out elsewhere, then a point
    # in the view they leave, and its picture.
    click 640 360 4
    key d
    expect "----"$'\n'"$a"$'\n'
    read -r cx cy rx ry <<< "$(wheel_view 640 360 1 $cx $cy $rx $ry)"
    click 900 200 5
    key d
    expect "----"$'\n'"$a"$'\n'
    read -r cx cy rx ry <<< "$(wheel_view 900 200 -1 $cx $cy $rx $ry)"
    c=$(point_of 300 500 $cx $cy $rx $ry)
    click 300 500 1
    key d
    expect "----"$'\n'"$c"$'\n'"$a"$'\n'
    key shift+s d
    expect "$(saving 10)"$'\n'"----"$'\n'"$c"$'\n'"$a"$'\n'

    # The session, under the stamp of the images.
    key shift+w
    expect "saving session 'creasewell_STAMP.json'"$'\n'

    key Escape
    wait_exit
    cmp -s <(normalise "$err_file") "$expected" || fail "standard error went on after the last dump"
    [ ! -s "$out/stdout.txt" ] || fail "standard output not empty"
    normalise "$err_file" > "$out/stderr.lf.txt"

    # The images: one stamp, numbers 0 to 10, each complete; the session
    # under the same stamp.
    local names stamps
    names=$(cd "$out/files" && ls)
    stamps=$(printf '%s\n' "$names" | sed -n 's/^creasewell_\([0-9a-f]\{8\}\)_[0-9]\{6\}\.ppm$/\1/p' | sort -u)
    [ "$(printf '%s\n' "$stamps" | wc -l)" -eq 1 ] || fail "not one stamp in the file names: $names"
    local want="creasewell_$stamps.json"$'\n' name
    for i in 0 1 2 3 4 5 6 7 8 9 10; do want+=$(printf 'creasewell_%s_%06d.ppm' "$stamps" $i)$'\n'; done
    [ "$names"$'\n' = "$want" ] || fail "files: $names"
    grep -q '"creasewell": 1' "$out/files/creasewell_$stamps.json" || fail "the session file is not a session"
    for name in $(printf '%s\n' "$names" | grep '\.ppm$'); do
        [ "$(stat -c %s "$out/files/$name")" -eq "$image_size" ] || fail "$name: size $(stat -c %s "$out/files/$name")"
        [ "$(head -c 16 "$out/files/$name")" = "$(printf 'P6\n%d %d\n255' $width $height)" ] \
            || fail "$name: not a $width x $height binary PPM"
    done
    img() { printf '%s/files/creasewell_%s_%06d.ppm' "$out" "$stamps" "$1"; }
    cmp -s "$(img 3)" "$(img 8)" || fail "the screenshot of keyframe 1 is not image 3 of the loop"
    cmp -s "$(img 7)" "$(img 9)" || fail "the screenshot of keyframe 0 is not image 7 of the loop"
    ! cmp -s "$(img 0)" "$(img 7)" || fail "images 0 and 7 are the same"
    ! cmp -s "$(img 3)" "$(img 7)" || fail "images 3 and 7 are the same"
    ! cmp -s "$(img 9)" "$(img 10)" || fail "the wheel and the third point did not change the picture"
    trap - EXIT
    log "passed in $(( ($(now) - start) / 1000000 )) ms: $(wc -l < "$out/stderr.lf.txt") lines of standard error, 11 images, a session"
}

# --------------------------------------------------------------- compare
cmd_compare() {
    [ $# -ge 2 ] || { echo "usage: $0 compare OUT OUT..." >&2; exit 2; }
    local first=$1; shift
    local other bad=0 numbers n f g
    numbers=$(cd "$first/files" && ls | sed -n 's/^creasewell_[0-9a-f]\{8\}_\([0-9]\{6\}\)\.ppm$/\1/p')
    [ -n "$numbers" ] || fail "no images in $first/files"
    for other in "$@"; do
        if ! cmp -s "$first/stderr.lf.txt" "$other/stderr.lf.txt"; then
            diff "$first/stderr.lf.txt" "$other/stderr.lf.txt" >&2 || true
            log "standard error of $other differs from $first"
            bad=1
        fi
        local theirs
        theirs=$(cd "$other/files" && ls | sed -n 's/^creasewell_[0-9a-f]\{8\}_\([0-9]\{6\}\)\.ppm$/\1/p')
        if [ "$theirs" != "$numbers" ]; then
            log "image numbers of $other differ from $first: $(echo $theirs) / $(echo $numbers)"
            bad=1
        fi
        local same=0
        for n in $numbers; do
            f=$(ls "$first/files"/creasewell_*_"$n".ppm)
            g=$(ls "$other/files"/creasewell_*_"$n".ppm 2>/dev/null || true)
            if [ -n "$g" ] && cmp -s "$f" "$g"; then
                same=$((same + 1))
            else
                log "image $n of $other differs from $first: $(cmp "$f" "$g" 2>&1 | head -n 1)"
                bad=1
            fi
        done
        local sa sb session=equal
        sa=$(ls "$first/files"/creasewell_*.json 2>/dev/null || true)
        sb=$(ls "$other/files"/creasewell_*.json 2>/dev/null || true)
        if [ -z "$sa" ] || [ -z "$sb" ] || ! cmp -s "$sa" "$sb"; then
            session=DIFFERENT
            log "the session of $other differs from $first: $(cmp "$sa" "$sb" 2>&1 | head -n 1)"
            bad=1
        fi
        log "$other against $first: session $session, standard error $(cmp -s "$first/stderr.lf.txt" "$other/stderr.lf.txt" && echo equal || echo DIFFERENT), $same of $(echo $numbers | wc -w) images equal"
    done
    [ "$bad" -eq 0 ] || fail "the runs differ"
}

# ---------------------------------------------------------------- reopen
cmd_reopen() {
    local out=$1 runs=(); shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do runs+=("$(cd "$1" && pwd)"); shift; done
    [ "${1:-}" = -- ] && [ $# -ge 2 ] && [ ${#runs[@]} -ge 1 ] \
        || { echo "usage: $0 reopen OUT RUN... -- PROGRAM [ARG...]" >&2; exit 2; }
    shift
    [ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
    local program
    absolute_program "$@"
    set -- "${program[@]}"
    rm -rf "$out"; mkdir -p "$out"; out=$(cd "$out" && pwd)
    local run i=0 dir saved dump
    trap cleanup_run EXIT
    for run in "${runs[@]}"; do
        saved=$(ls "$run"/files/creasewell_*.json 2>/dev/null | head -n 1)
        [ -n "$saved" ] || fail "no session saved in $run/files"
        dir=$out/$i; i=$((i + 1))
        mkdir -p "$dir"
        cp "$saved" "$dir/session.json"
        err_file=$dir/stderr.txt expected=$dir/expected.txt
        : > "$expected"
        # The points of the run's last dump: the lines with a tab after the
        # last "----".
        dump=$(awk '/^----$/ { b = "----\n"; next } /\t/ { b = b $0 "\n" } END { printf "%s", b }' \
               "$run/stderr.lf.txt")
        no_window_left
        start_program "$dir" "$dir/stdout.txt" "$@" session.json
        key d
        expect "$dump"$'\n'
        key shift+w
        expect "saving session 'session.json'"$'\n'
        key Escape
        wait_exit
        cmp -s <(normalise "$err_file") "$expected" || fail "standard error went on after saving"
        cmp -s "$saved" "$dir/session.json" \
            || fail "$saved, opened and saved again: $(cmp "$saved" "$dir/session.json" 2>&1 | head -n 1)"
        log "opened $saved: the same points, saved again byte for byte"
    done
    trap - EXIT
    log "passed: ${#runs[@]} sessions opened and saved again"
}

case ${1:-} in
    run) shift; cmd_run "$@" ;;
    compare) shift; cmd_compare "$@" ;;
    reopen) shift; cmd_reopen "$@" ;;
    *) sed -n '2,/^set -e/{/^#/p}' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
