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

. "$root/scripts/xvfb-session.sh"
