#!/usr/bin/env bash
# Runs the Windows builds of creasewell under Wine, on a headless X server.
#
#   scripts/windows-wine.sh install        wine, wine64, wine32:i386, Mesa, Xvfb
#   scripts/windows-wine.sh prefix         Wine prefix in build/windows/prefix
#                                          (made once; "prefix --fresh" remakes it)
#   scripts/windows-wine.sh setup          install + prefix
#   scripts/windows-wine.sh start          Xvfb on a free display + one persistent
#                                          wineserver, both remembered by process id
#   scripts/windows-wine.sh run PROG.exe [ARGS...]
#                                          runs PROG under wine; its exit code is
#                                          this script's exit code
#   scripts/windows-wine.sh stop           ends that wineserver and Xvfb, by pid
#   scripts/windows-wine.sh env            prints the environment as export lines
#
# Desktop: by default none, so every window of a program is an X window of
# its own on the X server (1920x1080), where xdotool finds it by name and
# sends it input, and where the tests' cursor positions outside the window
# read back as set.  Inside a Wine virtual desktop, X sees one desktop
# window only, and the cursor tests of tests/test_input.cpp fail (positions
# clipped, and read back later as other ones), even with a 1920x1080 desktop.
# CREASEWELL_WINE_DESKTOP=WxH makes the prefix use a virtual desktop of that
# size through the registry (HKCU\Software\Wine\Explorer "Desktop"="Default",
# ...\Desktops "Default"="WxH"), never through "wine explorer /desktop=...",
# which loses the program's exit code.  Without a desktop "wine prog.exe"
# returns the program's exit code too.
#
# Judge a run by what the program prints, not by wine's exit code alone: a
# 32-bit program without a working wine32 crashes while wine may exit 0.
# The first wine process of a server starts the prefix's services, which
# inherit its standard output and error: "start" runs that first process
# with both on /dev/null, or a pipe reading a later program's output would
# stay open until the server ends.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WIN=$ROOT/build/windows
RUN=$WIN/run                      # pid files, logs
DESKTOP_SIZE=${CREASEWELL_WINE_DESKTOP:-none}

export WINEPREFIX=${WINEPREFIX:-$WIN/prefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono/Gecko installers (they would ask to download): not needed here.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}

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
        env -u DISPLAY -u WAYLAND_DISPLAY wineboot --init > "$WIN/wineboot.log" 2>&1 \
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

cmd_start() {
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
    export DISPLAY
    DISPLAY=$(cat "$RUN/xvfb.display")
    pid=$(cat "$RUN/wineserver.pid" 2>/dev/null || true)
    if ! alive "$pid"; then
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
        # First let that server end the prefix's own processes (services.exe,
        # explorer.exe, ...): killed alone, it leaves them behind, hanging.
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

cmd_stop() {
    cmd_stop_wineserver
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

# Machine field of a PE file's COFF header: 14c = i386, 8664 = x86-64.
pe_machine() {
    local off
    off=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
    od -An -t x2 -j $((off + 4)) -N 2 "$1" | tr -d ' '
}

cmd_run() {
    [ $# -ge 1 ] || { log "usage: run PROG.exe [ARGS...]"; exit 2; }
    # Without the 32-bit loader a 32-bit program dies while wine can still
    # exit 0; refuse instead.
    if [ -f "$1" ] && [ "$(pe_machine "$1")" = 014c ] && [ ! -x /usr/lib/wine/wine ]; then
        log "$1 is 32-bit but wine32:i386 is missing (run 'install')"; exit 1
    fi
    if [ -z "${DISPLAY:-}" ] && [ -f "$RUN/xvfb.display" ]; then
        DISPLAY=$(cat "$RUN/xvfb.display"); export DISPLAY
    fi
    [ -n "${DISPLAY:-}" ] || log "warning: no DISPLAY (run 'start' first)"
    local rc=0
    wine "$@" || rc=$?
    return "$rc"
}

case ${1:-} in
    install) cmd_install ;;
    prefix)  shift; cmd_prefix "$@" ;;
    setup)   shift; cmd_install; cmd_prefix "$@" ;;
    start)   cmd_start ;;
    stop)    cmd_stop ;;
    env)     cmd_env ;;
    run)     shift; cmd_run "$@" ;;
    *) sed -n '2,/^set -e/{/^#/p}' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
