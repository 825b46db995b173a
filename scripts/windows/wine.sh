#!/usr/bin/env bash
# Starts or stops the Wine of the Windows tests, in a private prefix:
#     wine.sh start PREFIX      makes the prefix when it is new, starts its server to stay,
#                               with an X display of its own (Xvfb) for the dialogs
#     wine.sh stop PREFIX       stops that server and the display
# wineserver, wineboot and Xvfb write nothing to the caller's output: a server started with
# it would hold the caller's output pipe open (ctest would wait for the pipe of the first
# test that started it).
set -euo pipefail
action=$1
prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
# The display's number and its server's process, beside the prefix (run.sh reads the first).
display_file=$prefix.display
xvfb_pid_file=$prefix.xvfb-pid
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../servers/common.sh
source "$here/../servers/common.sh"
wine_bin_dir=/usr/lib/wine
export PATH="$wine_bin_dir:$PATH"

# Whether the server of the prefix runs (its socket lies in a folder named by the prefix's
# device and inode), with the display it was started on.
server_running() {
    [ -d "$prefix" ] || return 1
    if [ -s "$display_file" ]; then
        pidfile_alive "$xvfb_pid_file" Xvfb || return 1
    fi
    local id
    id=$(printf 'server-%x-%x' $(stat -c '%d %i' "$prefix"))
    compgen -G "/tmp/.wine-$(id -u)/$id/socket" >/dev/null ||
        compgen -G "/tmp/wine-*/$id/socket" >/dev/null
}

case $action in
start)
    # Started once: the programs started by wineboot (services, devices, the desktop) then
    # run with their output in /dev/null. Were they started by the first test program, they
    # would hold its output pipe open.
    if server_running; then
        exit 0
    fi
    mkdir -p "$prefix"
    # The display every Wine program of the prefix uses: Wine's desktop process, started by
    # wineboot, decides the graphics driver of all of them. Xvfb picks a free display number
    # itself (other developers' displays run beside it) and ends within the hour whatever
    # happens to this script.
    # A server left from a run whose display has gone goes too.
    if [ -d "$prefix" ]; then
        wineserver -k </dev/null >/dev/null 2>&1 || true
    fi
    stop_pidfile "$xvfb_pid_file" Xvfb
    rm -f "$display_file" "$xvfb_pid_file"
    if command -v Xvfb >/dev/null; then
        timeout 3600 Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
            3>"$display_file" </dev/null >/dev/null 2>&1 &
        echo $! >"$xvfb_pid_file"
        for _ in $(seq 100); do
            [ -s "$display_file" ] && break
            sleep 0.05
        done
        if [ -s "$display_file" ]; then
            DISPLAY=:$(tr -d '[:space:]' <"$display_file")
        fi
    fi
    # Wine's server creates the files of its programs. The test servers' users (Apache's
    # www-data) must be able to change what a test program makes in their trees, as the
    # Linux tests give such files to them; so everything is made writable for all.
    umask 000
    # A persistent server: every test program then starts in a fraction of a second. It ends
    # an hour after its last program, as the display does, should nobody stop it.
    wineserver -p3600 </dev/null >/dev/null 2>&1 || true
    wine64 wineboot --init </dev/null >/dev/null 2>&1
    # There is no window manager on the display: Wine draws the windows' frames and captions
    # itself, and does not wait for one (two seconds each time a window goes).
    for value in Decorated Managed; do
        wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v $value /t REG_SZ /d N /f \
            </dev/null >/dev/null 2>&1
    done
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    stop_pidfile "$xvfb_pid_file" Xvfb
    rm -f "$xvfb_pid_file" "$display_file"
    ;;
*)
    echo "usage: wine.sh start|stop PREFIX" >&2
    exit 2
    ;;
esac
