#!/usr/bin/env bash
# The main window comes back where it was, end to end under openbox on a
# private Xvfb display: start the application, move its window, quit with
# Ctrl+Q, then start and quit it four times more. Each start shows the client
# area at the place the moved window had (read back with xwininfo), so
# nothing creeps by the window manager's frame from one start to the next.
#
#   scripts/window-place-xvfb.sh [BUILD_DIR]
set -euo pipefail
. "$(dirname "$0")/e2e-common.sh" window-place "${1:-}"
for tool in openbox xdotool xwininfo xprop; do
    command -v "$tool" >/dev/null || fail "the test needs $tool"
done

xvfb_session_start
openbox >"$work/wm.log" 2>&1 &
e2e_pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# The main window: the mapped one titled Quorvanta. Qt keeps an unmapped 1x1
# window of the same title, which a search by name alone may find first
# (activating that one waits in vain for it to become active).
window_id() { xdotool search --onlyvisible --name '^Quorvanta$' | head -n 1; }
# The client area's top-left corner of the main window: "X Y".
client_place() {
    xwininfo -id "$(window_id)" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'
}

start() {
    "$app" >>"$work/app.log" 2>&1 &
    app_pid=$!
    wait_for_title "Quorvanta"
    # Mapped, framed and placed by the window manager.
    local id
    for _ in $(seq 50); do
        id=$(window_id)
        [ -n "$id" ] && xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' && break
        sleep 0.1
    done
    sleep 1
}
quit() {
    local id
    id=$(window_id)
    xdotool windowactivate --sync "$id" key --clearmodifiers ctrl+q
    for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && fail "Ctrl+Q did not end the application"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

start
xdotool windowmove --sync "$(window_id)" 240 160
sleep 0.5
moved=$(client_place)
echo "window-place: moved, client area at $moved"
quit

for round in 1 2 3 4; do
    start
    place=$(client_place)
    echo "window-place: start $round, client area at $place"
    [ "$place" = "$moved" ] || fail "start $round placed the window at $place, not $moved"
    quit
done
echo "window-place: the window came back to $moved four times"
