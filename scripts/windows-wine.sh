#!/usr/bin/env bash
# Runs the Windows builds of creasewell under Wine, on a headless X server.
#
#   scripts/windows-wine.sh install        wine, wine64, wine32:i386, Mesa, Xvfb
#   scripts/windows-wine.sh prefix         Wine prefix in build/windows/prefix
#                                          (made once; "prefix --fresh" remakes it)
#   scripts/windows-wine.sh setup          install + prefix
#   scripts/windows-wine.sh start-x        Xvfb on a free display, remembered by pid
#   scripts/windows-wine.sh start-wineserver
#                                          one persistent wineserver, remembered by
#                                          pid, with the prefix's services on start-x's
#                                          display
#   scripts/windows-wine.sh start          both
#   scripts/windows-wine.sh stop-wineserver, stop-x, stop
#                                          end them again, by pid
#   scripts/windows-wine.sh run PROG.exe [ARGS...]
#                                          scripts/wine-run.sh: PROG under wine, its
#                                          exit code this script's
#   scripts/windows-wine.sh scenario [--processor] OUT PROG.exe
#                                          scripts/scenario.sh's session with PROG on
#                                          start-x's display, output in OUT (with
#                                          --processor on OpenGL 3.3: the processor
#                                          renderer's)
#   scripts/windows-wine.sh reopen OUT RUN... -- PROG.exe
#                                          scripts/scenario.sh reopen: PROG opens the
#                                          sessions of those runs
#   scripts/windows-wine.sh env            prints the environment as export lines
#
# The four start and stop commands are the CTest fixtures of the Windows
# builds (tests/CMakeLists.txt): a plain ctest in build/windows/<arch>
# starts the X server and the wineserver before the first test and stops
# them after the last.  The prefix is build/windows/prefix
# (CREASEWELL_WINEPREFIX overrides it), never one of the user's:
# "prefix --fresh" removes the folder, and "stop" ends every process of it.
#
# What running the programs under Wine has shown, and what these scripts
# keep to:
#
# - No virtual desktop by default: every window of a program is an X
#   window of its own on the X server (1920x1080), where xdotool finds it
#   by name and sends it input, and where the tests' cursor positions
#   outside the window read back as set.  Inside a Wine virtual desktop
#   (1280x800, and still at 1920x1080) X sees one desktop window only, and
#   the cursor tests of tests/test_input.cpp fail: positions outside the
#   window read back clipped, or later as other positions.
#   CREASEWELL_WINE_DESKTOP=WxH makes the prefix use a virtual desktop of
#   that size, for trying things by hand, through the registry
#   (HKCU\Software\Wine\Explorer "Desktop"="Default", ...\Desktops
#   "Default"="WxH"), never through "wine explorer /desktop=...", which
#   loses the program's exit code.  Without a desktop "wine prog.exe"
#   returns the program's exit code too.
# - The first wine process of a wineserver starts the prefix's services,
#   which inherit its standard output and error: start-wineserver runs
#   that first process with both on /dev/null, or a pipe reading a later
#   program's output would stay open until the server ends.  A wineserver
#   that wine started by itself (for a test listing, before the fixtures
#   ran) is waited for to end first: one prefix has one server.
# - Stopping: "wineserver -k" first lets the server end the prefix's own
#   processes (services.exe, explorer.exe, ...); killed alone, it leaves
#   them behind, hanging.
# - A wine run is judged by its output as well as by its status (see
#   scripts/wine-run.sh): without a working wine32 a 32-bit program dies
#   while wine can still exit 0.
# - The Windows programs write standard error in text mode (CR LF);
#   scripts/scenario.sh reads CR LF as LF.
# - Once in some fifty runs, on a loaded machine, a thread faulted under
#   Wine while the 64-bit program was already exiting ("wine: Unhandled
#   page fault"), after it had returned 0 with every output checked; forty
#   runs made to catch it did not.  "scenario" and "reopen" run their
#   session once more when it failed that way, and say so.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WIN=$ROOT/build/windows
RUN=$WIN/run                      # pid files, logs
DESKTOP_SIZE=${CREASEWELL_WINE_DESKTOP:-none}

export WINEPREFIX=${CREASEWELL_WINEPREFIX:-$WIN/prefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono/Gecko installers (they would ask to download): not needed here.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
unset WAYLAND_DISPLAY

log() { echo "windows-wine: $*" >&2; }

have_pkg() {
    dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'
}

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

wineserver_bin() {
    # Debian's /usr/bin/wineserver is a wrapper; use it if present.
    if command -v wineserver >/dev/null 2>&1; then command -v wineserver
    elif [ -x /usr/lib/wine/wineserver64 ]; then echo /usr/lib/wine/wineserver64
    else echo /usr/lib/wine/wineserver32
    fi
}

cmd_install() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        log "adding dpkg architecture i386"
        dpkg --add-architecture i386
        apt-get update -qq
    fi
    local pkgs=(wine wine64 wine32:i386 libwine libwine:i386
                libgl1:i386 libgl1-mesa-dri libgl1-mesa-dri:i386
                libglx-mesa0:i386 xvfb xauth)
    local missing=() p
    for p in "${pkgs[@]}"; do have_pkg "$p" || missing+=("$p"); done
    if [ ${#missing[@]} -gt 0 ]; then
        log "installing ${missing[*]}"
        # The i386 package lists may be missing even with the arch present.
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" \
            > "${TMPDIR:-/tmp}/creasewell-wine-install.log" 2>&1 \
            || { tail -40 "${TMPDIR:-/tmp}/creasewell-wine-install.log" >&2; exit 1; }
    fi
}

cmd_prefix() {
    local fresh=${1:-}
    local stamp=$WINEPREFIX/.creasewell-prefix
    case $DESKTOP_SIZE in
        none|[1-9]*x[1-9]*) ;;
        *) log "CREASEWELL_WINE_DESKTOP must be none or WxH, not '$DESKTOP_SIZE'"; exit 2 ;;
    esac
    if [ "$fresh" = --fresh ] || [ ! -f "$stamp" ]; then
        [ -f "$RUN/wineserver.pid" ] && cmd_stop_wineserver
        log "creating Wine prefix $WINEPREFIX"
        rm -rf "$WINEPREFIX"
        mkdir -p "$(dirname "$WINEPREFIX")"
        # wineboot does not need a display; keep it from finding one.
        env -u DISPLAY wineboot --init > "$WIN/wineboot.log" 2>&1 \
            || { tail -20 "$WIN/wineboot.log" >&2; exit 1; }
        "$(wineserver_bin)" -w
        : > "$stamp"
    fi
    # The desktop setting follows CREASEWELL_WINE_DESKTOP on every call.
    if [ "$(cat "$stamp")" != "desktop $DESKTOP_SIZE" ]; then
        [ -f "$RUN/wineserver.pid" ] && cmd_stop_wineserver
        if [ "$DESKTOP_SIZE" = none ]; then
            env -u DISPLAY wine reg delete 'HKCU\Software\Wine\Explorer' \
                /v Desktop /f > /dev/null 2>&1 || true
        else
            env -u DISPLAY wine reg add 'HKCU\Software\Wine\Explorer' \
                /v Desktop /t REG_SZ /d Default /f > /dev/null
            env -u DISPLAY wine reg add 'HKCU\Software\Wine\Explorer\Desktops' \
                /v Default /t REG_SZ /d "$DESKTOP_SIZE" /f > /dev/null
        fi
        # Let the registry reach the disk before anything looks at it.
        "$(wineserver_bin)" -w
        echo "desktop $DESKTOP_SIZE" > "$stamp"
        log "prefix desktop: $DESKTOP_SIZE"
    fi
}

free_display() {
    local n
    for n in $(seq 57 99); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
            echo "$n"; return 0
        fi
    done
    log "no free X display between :57 and :99"; return 1
}

cmd_start_x() {
    mkdir -p "$RUN"
    local pid disp
    pid=$(cat "$RUN/xvfb.pid" 2>/dev/null || true)
    if ! alive "$pid"; then
        disp=$(free_display)
        Xvfb ":$disp" -screen 0 1920x1080x24 -nolisten tcp > "$RUN/xvfb.log" 2>&1 < /dev/null &
        pid=$!
        echo "$pid" > "$RUN/xvfb.pid"
        echo ":$disp" > "$RUN/xvfb.display"
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$disp" ] && break
            alive "$pid" || { cat "$RUN/xvfb.log" >&2; exit 1; }
            sleep 0.1
        done
        log "Xvfb :$disp (pid $pid)"
    fi
}

x_display() {
    alive "$(cat "$RUN/xvfb.pid" 2>/dev/null || true)" && [ -f "$RUN/xvfb.display" ] \
        || { log "no X server (start-x)"; exit 1; }
    DISPLAY=$(cat "$RUN/xvfb.display")
    export DISPLAY
}

cmd_start_wineserver() {
    mkdir -p "$RUN"
    [ -f "$WINEPREFIX/.creasewell-prefix" ] \
        || { log "no Wine prefix in $WINEPREFIX (prefix makes it)"; exit 1; }
    x_display
    local pid
    pid=$(cat "$RUN/wineserver.pid" 2>/dev/null || true)
    if ! alive "$pid"; then
        # A server that wine started by itself ends a few seconds after its
        # last program; -w waits for that (and returns at once without one).
        timeout 60 "$(wineserver_bin)" -w \
            || { log "another wineserver of $WINEPREFIX does not end"; exit 1; }
        # -f keeps it in the foreground, so $! is the server itself.
        "$(wineserver_bin)" -p -f > "$RUN/wineserver.log" 2>&1 < /dev/null &
        pid=$!
        echo "$pid" > "$RUN/wineserver.pid"
        log "wineserver (pid $pid)"
        # The prefix's services start now, detached from any caller's pipes.
        timeout 120 wine wineboot < /dev/null > "$RUN/services.log" 2>&1 \
            || { log "wine could not start the prefix's services"; cat "$RUN/services.log" >&2; exit 1; }
    fi
}

cmd_stop_wineserver() {
    local pid
    pid=$(cat "$RUN/wineserver.pid" 2>/dev/null || true)
    if alive "$pid"; then
        timeout 20 "$(wineserver_bin)" -k > /dev/null 2>&1 || true
        for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
        if alive "$pid"; then
            kill "$pid"
            for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
            if alive "$pid"; then kill -9 "$pid"; fi
        fi
        log "stopped wineserver (pid $pid)"
    fi
    rm -f "$RUN/wineserver.pid"
}

cmd_stop_x() {
    local pid
    pid=$(cat "$RUN/xvfb.pid" 2>/dev/null || true)
    if alive "$pid"; then
        kill "$pid"
        for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
        log "stopped Xvfb (pid $pid)"
    fi
    rm -f "$RUN/xvfb.pid" "$RUN/xvfb.display"
}

cmd_env() {
    echo "export WINEPREFIX='$WINEPREFIX'"
    echo "export WINEDEBUG='$WINEDEBUG'"
    echo "export WINEDLLOVERRIDES='$WINEDLLOVERRIDES'"
    if [ -f "$RUN/xvfb.display" ]; then echo "export DISPLAY='$(cat "$RUN/xvfb.display")'"; fi
}

# Runs COMMAND with its standard error into LOG and then onto ours.  When it
# failed in Wine's rare fault at process exit (see above), the first log is
# kept as LOG's .first.log and the command runs once more.
once_more_after_exit_fault() {  # LOG COMMAND...
    local log_file=$1 status=0; shift
    "$@" 2> "$log_file" || status=$?
    if [ "$status" -ne 0 ] && grep -q '^ *wine: Unhandled page fault' "$log_file"; then
        cat "$log_file" >&2
        mv "$log_file" "${log_file%.log}.first.log"
        log "the session ended in Wine's page fault at exit (${log_file%.log}.first.log); running it once more"
        status=0
        "$@" 2> "$log_file" || status=$?
        cat "$log_file" >&2
        [ "$status" -ne 0 ] || log "second run: $(tail -n 1 "$log_file")"
    else
        cat "$log_file" >&2
    fi
    return "$status"
}

cmd_scenario() {
    local mode=()
    if [ "${1:-}" = --processor ]; then mode=(--processor); shift; fi
    [ $# -eq 2 ] || { log "usage: scenario [--processor] OUT PROG.exe"; exit 2; }
    local out=$1 exe=$2
    x_display
    export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
    mkdir -p "$(dirname "$out")"
    once_more_after_exit_fault "$out.log" \
        "$ROOT/scripts/scenario.sh" run "${mode[@]}" "$out" "$ROOT/scripts/wine-run.sh" "$exe"
}

# reopen OUT RUN... -- PROG.exe
cmd_reopen() {
    local args=("$@") n=$#
    x_display
    export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
    mkdir -p "$(dirname "$1")"
    once_more_after_exit_fault "$1.log" \
        "$ROOT/scripts/scenario.sh" reopen "${args[@]:0:n-1}" "$ROOT/scripts/wine-run.sh" "${args[n-1]}"
}

case ${1:-} in
    install) cmd_install ;;
    prefix)  shift; cmd_prefix "$@" ;;
    setup)   shift; cmd_install; cmd_prefix "$@" ;;
    start-x) cmd_start_x ;;
    start-wineserver) cmd_start_wineserver ;;
    start)   cmd_start_x; cmd_start_wineserver ;;
    stop-wineserver) cmd_stop_wineserver ;;
    stop-x)  cmd_stop_x ;;
    stop)    cmd_stop_wineserver; cmd_stop_x ;;
    env)     cmd_env ;;
    run)     shift; exec "$ROOT/scripts/wine-run.sh" "$@" ;;
    scenario) shift; cmd_scenario "$@" ;;
    reopen)  shift; cmd_reopen "$@" ;;
    *) sed -n '2,/^set -e/{/^#/p}' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
