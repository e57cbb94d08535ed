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
e2e_start_openbox

# The client area's top-left corner of the main window: "X Y".
client_place() {
    xwininfo -id "$(main_window_id)" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'
}

start() {
    "$app" >>"$work/app.log" 2>&1 &
    app_pid=$!
    wait_for_title "Quorvanta"
    wait_for_main_window >/dev/null
}

start
# Read once the application has placed its window and the window manager
# has framed it: a loaded machine does both late.
wait_until_settled client_place >/dev/null
xdotool windowmove --sync "$(main_window_id)" 240 160
moved=$(wait_until_settled client_place)
echo "window-place: moved, client area at $moved"
quit_app

for round in 1 2 3 4; do
    start
    place=$(wait_until_settled client_place)
    echo "window-place: start $round, client area at $place"
    [ "$place" = "$moved" ] || fail "start $round placed the window at $place, not $moved"
    quit_app
done
echo "window-place: the window came back to $moved four times"
