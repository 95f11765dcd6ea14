#!/usr/bin/env bash
# Builds the Windows programs and checks them under Wine.
#
#   scripts/windows-check.sh build    GLFW, GLEW and GoogleTest for Windows
#                                     (scripts/windows-deps.sh), then
#                                     build/windows/x86_64/creasewell.exe and
#                                     build/windows/i686/creasewell.exe, and
#                                     their imports checked: Windows' own DLLs only
#   scripts/windows-check.sh check    build, plus the test programs of tests/
#                                     for both arches; Wine installed, a fresh
#                                     prefix in build/windows/prefix, one Xvfb
#                                     and one wineserver; then for each arch the
#                                     test programs, and the scenario of
#                                     scripts/scenario.sh on the Linux program
#                                     and both .exe, compared output for output
#
# "check" needs the Linux program (make build) and ends with a line
# "N passed, N failed".  Every wine run is judged by what it printed as
# well as by its exit status: a program that died without a word can leave
# wine's status 0.  The Xvfb and the wineserver it starts are stopped by
# their process ids when it ends, whether it passed or not.
set -euo pipefail
export LC_ALL=C

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
WIN=$ROOT/build/windows
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
ARCHES=(x86_64 i686)
# Never somebody else's prefix: "prefix --fresh" removes the folder.
export WINEPREFIX=$WIN/prefix
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
unset WAYLAND_DISPLAY

# The test programs that need a GL context only; the end-to-end tests of
# tests/e2e are POSIX programs, replaced here by scripts/scenario.sh.
TESTS=(context state render input animation export flood soak)

log() { echo "windows-check: $*" >&2; }
t0=$(date +%s)
elapsed() { echo "$(( $(date +%s) - t0 )) s"; }

# Windows' own DLLs that the programs may import; anything else (libgcc,
# libstdc++, libwinpthread, glfw3.dll, glew32.dll ...) would have to ship
# beside the .exe.
ALLOWED_DLLS="kernel32.dll user32.dll gdi32.dll opengl32.dll shell32.dll msvcrt.dll"

check_exe() {
    local arch=$1 exe=$WIN/$1/creasewell.exe objdump=$1-w64-mingw32-objdump
    [ -f "$exe" ] || { log "$exe is missing"; return 1; }
    local format subsystem dlls d
    format=$($objdump -f "$exe" | sed -n 's/.*file format //p')
    subsystem=$($objdump -p "$exe" | sed -n 's/^Subsystem[[:space:]]*//p')
    dlls=$($objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    case $arch:$format in
        x86_64:pei-x86-64|i686:pei-i386) ;;
        *) log "$exe: file format $format"; return 1 ;;
    esac
    case $subsystem in
        *"(Windows CUI)"*) ;;
        *) log "$exe: subsystem $subsystem, not a console program"; return 1 ;;
    esac
    for d in $dlls; do
        case " $ALLOWED_DLLS " in
            *" $d "*) ;;
            *) log "$exe imports $d, which is not one of Windows' own DLLs"; return 1 ;;
        esac
    done
    log "$arch: $format, console program, imports $(echo $dlls)"
}

# Every object of the program is compiled for IEEE double arithmetic: no
# contraction into fused multiply-adds, and on i686 SSE2 instead of the x87
# unit, whose 80-bit intermediates round differently.
check_flags() {
    local arch=$1 flags want f
    flags=$(cat "$WIN/$arch"/CMakeFiles/creasewell_core.dir/flags.make "$WIN/$arch"/CMakeFiles/creasewell.dir/flags.make \
            | sed -n 's/^CXX_FLAGS = //p')
    want="-ffp-contract=off"
    [ "$arch" = i686 ] && want="$want -msse2 -mfpmath=sse"
    [ "$(printf '%s\n' "$flags" | wc -l)" -eq 2 ] || { log "$arch: no compile flags found"; return 1; }
    for f in $want; do
        if printf '%s\n' "$flags" | grep -qv -e " $f " -e " $f\$" -e "^$f "; then
            log "$arch: compiled without $f: $flags"; return 1
        fi
    done
}

cmd_build() {
    local targets=("$@")
    scripts/windows-deps.sh
    local arch
    for arch in "${ARCHES[@]}"; do
        cmake -S . -B "$WIN/$arch" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-$arch.cmake" \
            > "$WIN/$arch.configure.log" 2>&1 \
            || { cat "$WIN/$arch.configure.log" >&2; exit 1; }
        cmake --build "$WIN/$arch" -j "$JOBS" ${targets[@]+--target "${targets[@]}"} \
            > "$WIN/$arch.build.log" 2>&1 \
            || { tail -60 "$WIN/$arch.build.log" >&2; exit 1; }
        check_flags "$arch"
        check_exe "$arch"
    done
    log "built both programs ($(elapsed))"
}

passed=0 failed=0
summary=()
result() {  # NAME ok|FAILED DETAIL
    if [ "$2" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    summary+=("$(printf '%-28s %-6s %s' "$1" "$2" "$3")")
    log "$1: $2 $3"
}

# Runs one GoogleTest program under wine and judges it: exit status 0, as
# many tests passed as the program lists, none failed.
run_test() {
    local arch=$1 name=$2 dir=$WIN/$1/tests logs=$WIN/logs/$1
    local exe=$dir/test_$name.exe listed status=0 start
    mkdir -p "$logs"
    start=$(date +%s)
    listed=$( (cd "$dir" && timeout -k 10 300 "$ROOT/scripts/windows-wine.sh" run "$exe" --gtest_list_tests) \
              | tr -d '\r' | grep -c '^  ' || true)
    (cd "$dir" && timeout -k 10 1200 "$ROOT/scripts/windows-wine.sh" run "$exe") \
        < /dev/null > "$logs/test_$name.log" 2>&1 || status=$?
    local text ran passed_line
    text=$(tr -d '\r' < "$logs/test_$name.log")
    ran=$(printf '%s\n' "$text" | sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' | tail -n 1)
    passed_line=$(printf '%s\n' "$text" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' | tail -n 1)
    local detail="$listed listed, ${ran:-no} run, ${passed_line:-none} passed, exit status $status, $(( $(date +%s) - start )) s"
    if [ "$status" -eq 0 ] && [ "$listed" -gt 0 ] && [ "${ran:-x}" = "$listed" ] \
        && [ "${passed_line:-x}" = "$listed" ] && ! printf '%s\n' "$text" | grep -q '^\[  FAILED  \]'; then
        result "$arch test_$name" ok "$detail"
    else
        printf '%s\n' "$text" | grep -B2 -A12 -e 'Failure' -e '\[  FAILED  \]' | head -80 >&2 || true
        tail -20 "$logs/test_$name.log" >&2
        result "$arch test_$name" FAILED "$detail (log: $logs/test_$name.log)"
    fi
    if [ "$name" = context ]; then
        local version renderer
        version=$(printf '%s\n' "$text" | sed -n 's/^GL_VERSION: //p')
        renderer=$(printf '%s\n' "$text" | sed -n 's/^GL_RENDERER: //p')
        # Under Wine the context must come from Mesa's software renderer.
        if [[ $version =~ ^4\.[0-9]+\ \(Core\ Profile\)\ Mesa\  ]] && [[ $renderer == llvmpipe* ]]; then
            result "$arch OpenGL" ok "$version, $renderer"
        else
            result "$arch OpenGL" FAILED "GL_VERSION '$version', GL_RENDERER '$renderer'"
        fi
    fi
}

run_scenario() {  # NAME PROGRAM...
    local name=$1; shift
    local log_file="$WIN/logs/scenario-$name.log" again="" status=0
    scripts/scenario.sh run "$WIN/scenario/$name" "$@" 2> "$log_file" || status=$?
    if [ "$status" -ne 0 ] && grep -q '^ *wine: Unhandled page fault' "$log_file"; then
        # Rarely, under load, a thread faults under Wine while the process is
        # already exiting: seen once in some fifty runs, after the program had
        # returned 0 with every output checked, and not again in forty runs
        # made to catch it.  Run the scenario once more, and say so.
        mv "$log_file" "$WIN/logs/scenario-$name.first.log"
        rm -rf "$WIN/scenario/$name"
        again=" (second run: the first ended in Wine's page fault at exit, see scenario-$name.first.log)"
        status=0
        scripts/scenario.sh run "$WIN/scenario/$name" "$@" 2> "$log_file" || status=$?
    fi
    if [ "$status" -eq 0 ]; then
        result "$name scenario" ok "$(tail -n 1 "$log_file" | sed 's/^scenario: //')$again"
    else
        cat "$WIN/logs/scenario-$name.log" >&2
        result "$name scenario" FAILED "(log: $WIN/logs/scenario-$name.log)"
    fi
}

stop_wine() { scripts/windows-wine.sh stop || true; }

cmd_check() {
    [ -x build/creasewell ] || { log "build/creasewell is missing (make build)"; exit 1; }
    cmd_build
    scripts/windows-wine.sh install
    log "wine installed ($(elapsed))"
    if [ -n "${CREASEWELL_WINE_KEEP_PREFIX:-}" ]; then
        scripts/windows-wine.sh prefix
    else
        scripts/windows-wine.sh prefix --fresh
    fi
    log "prefix ready, $(du -sh "$WINEPREFIX" | cut -f1) ($(elapsed))"

    trap stop_wine EXIT
    trap 'exit 130' INT TERM HUP
    scripts/windows-wine.sh start
    eval "$(scripts/windows-wine.sh env)"
    log "X server $DISPLAY, wineserver started ($(elapsed))"
    rm -rf "$WIN/logs" "$WIN/scenario"
    mkdir -p "$WIN/logs"

    local arch name
    for arch in "${ARCHES[@]}"; do
        for name in "${TESTS[@]}"; do run_test "$arch" "$name"; done
    done
    log "test programs done ($(elapsed))"

    run_scenario linux build/creasewell
    for arch in "${ARCHES[@]}"; do
        run_scenario "$arch" scripts/windows-wine.sh run "$WIN/$arch/creasewell.exe"
    done
    if [ -f "$WIN/scenario/linux/stderr.lf.txt" ] && [ -f "$WIN/scenario/x86_64/stderr.lf.txt" ] \
        && [ -f "$WIN/scenario/i686/stderr.lf.txt" ] \
        && scripts/scenario.sh compare "$WIN/scenario/linux" "$WIN/scenario/x86_64" "$WIN/scenario/i686" \
            2> "$WIN/logs/scenario-compare.log"; then
        result "scenario: three builds" ok "standard error and every image equal"
    else
        cat "$WIN/logs/scenario-compare.log" >&2 2>/dev/null || true
        result "scenario: three builds" FAILED "(log: $WIN/logs/scenario-compare.log)"
    fi

    stop_wine
    trap - EXIT
    echo
    echo "Windows check ($(elapsed), Wine prefix $(du -sh "$WINEPREFIX" | cut -f1), build/windows $(du -sh "$WIN" | cut -f1)):"
    printf '  %s\n' "${summary[@]}"
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

case ${1:-} in
    build) cmd_build creasewell ;;
    check) cmd_check ;;
    *) sed -n '2,/^set -e/{/^#/p}' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
