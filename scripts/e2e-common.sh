# The opening every end-to-end script shares (bash, after set -euo pipefail):
#
#   . "$(dirname "$0")/e2e-common.sh" NAME [BUILD_DIR]
#
# sets $root, $build (BUILD_DIR, or build/), $app, $shot, $out (the screenshots
# folder, made) and $work (a fresh folder, removed at the end), and sources
# xvfb-session.sh. At the end $app_pid, every pid in $e2e_pids and then Xvfb
# are ended. fail MESSAGE prints the message and the logs named in $e2e_logs
# ("app" by default: $work/app.log), each line marked with NAME, and ends with 1.
e2e_name=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${2:-$root/build}
app=$build/app/quorvanta
shot=$build/bin/qv-screenshot
out=$build/screenshots
mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid=
app_pid=
e2e_pids=()
e2e_logs=app

e2e_cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    local pid
    for pid in "${e2e_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap e2e_cleanup EXIT

fail() {
    echo "$e2e_name: $*" >&2
    local log
    for log in $e2e_logs; do
        [ -f "$work/$log.log" ] && sed "s/^/$e2e_name $log: /" "$work/$log.log" >&2
    done
    exit 1
}

# as_nobody_when_root: as root, sets the array as_user to a command prefix
# that runs as nobody (for whom a closed folder is closed and pkexec is
# asked), and hands nobody the session's XDG folders; otherwise as_user=().
# After xvfb_session_start.
as_nobody_when_root() {
    as_user=()
    [ "$(id -u)" -eq 0 ] || return 0
    command -v setpriv >/dev/null || fail "setpriv is needed to run as nobody"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work")
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    chown -R 65534:65534 "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
}

# e2e_start_openbox: openbox on the session's display (ended at the end),
# waited for until it manages the screen (at most 60 s, or it fails), so that
# the first window is framed.
# After xvfb_session_start.
e2e_start_openbox() {
    openbox >"$work/wm.log" 2>&1 &
    e2e_pids+=($!)
    xvfb_wait_for_window_manager "$!" && return 0
    e2e_logs="$e2e_logs wm"
    fail "openbox did not take the screen of $DISPLAY ($(xvfb_describe_display))"
}

. "$root/scripts/xvfb-session.sh"

# capture_until_changed REFERENCE OUT TRIES PAUSE: captures the screen into OUT
# every PAUSE seconds until it differs from REFERENCE (a loaded machine paints
# late); fails when it still looks the same after TRIES captures.
capture_until_changed() {
    local reference=$1 capture=$2 tries=$3 pause=$4
    for _ in $(seq "$tries"); do
        sleep "$pause"
        "$shot" "$capture" || fail "cannot capture the screen"
        cmp -s "$reference" "$capture" || return 0
    done
    return 1
}
