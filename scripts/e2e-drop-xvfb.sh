#!/usr/bin/env bash
# Drops on the main window, end to end on a private Xvfb display: a stand-in
# file manager (qv-xdnd-drag) drags over the running application. One folder
# shows the marching ants and its drop scans it (the window then shows the
# folder's chart); a plain file and two folders are refused. The screen is
# captured while the folder hovers: build/screenshots/xvfb_drop_overlay.png.
#
#   scripts/e2e-drop-xvfb.sh [BUILD_DIR]
set -euo pipefail
. "$(dirname "$0")/e2e-common.sh" e2e-drop "${1:-}"
drag=$build/bin/qv-xdnd-drag

mkdir -p "$work/dropped/inner" "$work/other"
head -c 400000 /dev/zero >"$work/dropped/inner/data.bin"
head -c 1000 /dev/zero >"$work/plain.txt"

xvfb_session_start

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for_title "Quorvanta"
wait_for_main_window >/dev/null
sleep 1

# Refused: a plain file, two folders.
answer=$("$drag" Quorvanta "$work/plain.txt") || fail "no answer to the file's drag"
[ "$answer" = refuse ] || fail "a plain file was accepted"
answer=$("$drag" Quorvanta "$work/dropped" "$work/other") || fail "no answer to the two folders' drag"
[ "$answer" = refuse ] || fail "two folders were accepted"

# One folder: the overlay shows while it hovers; the drop scans it.
"$drag" --drop --hold 1.2 Quorvanta "$work/dropped" >"$work/drag.out" &
drag_pid=$!
sleep 0.8
"$shot" "$out/xvfb_drop_overlay.png" || fail "cannot capture the screen"
wait "$drag_pid" || fail "no answer to the folder's drag"
grep -qx accept "$work/drag.out" || fail "the folder was refused"
grep -qx dropped "$work/drag.out" || fail "the drop did not finish"
wait_for_title "dropped — Quorvanta"
kill -0 "$app_pid" || fail "the application ended"
echo "e2e-drop: refused a file and two folders, scanned the dropped folder; screen in $out/xvfb_drop_overlay.png"
