#!/usr/bin/env bash
# The built application on a private Xvfb display with openbox, as a user
# meets it: a cold start with a missing folder shows the yellow bar; later
# launches with a missing folder, a file and a path behind a folder that
# cannot be entered end with status 1, naming the path and the reason on
# stderr (the running window's bar names them too); a folder that cannot be
# read and a readable one end the launch with 0 and are scanned. Ctrl+Q ends
# the instance and its socket goes with it. A start with a folder and a
# launch with another made while it starts: the window ends on the folder
# asked for last, and Ctrl+Q again leaves no socket. The screen is captured
# after each into build/screenshots/xvfb_handover_*.png.
# As root, the application runs as nobody, for whom a closed folder is closed.
#
#   scripts/handover-xvfb.sh [BUILD_DIR]
set -euo pipefail
. "$(dirname "$0")/e2e-common.sh" handover "${1:-}"
chmod 755 "$work"
xvfb_session_start
e2e_start_openbox

as_nobody_when_root

mkdir -p "$work/good/inner" "$work/closed"
head -c 200000 /dev/zero >"$work/good/inner/data.bin"
head -c 10 /dev/zero >"$work/plain.txt"
chmod 000 "$work/closed"
[ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$work/good" "$work/closed" "$work/plain.txt"

# A cold start with a folder that is not there: the window comes up with the bar.
"${as_user[@]}" "$app" "$work/missing-at-start" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for_title "Quorvanta"
sleep 1
"$shot" "$out/xvfb_handover_cold_start.png" || fail "cannot capture the screen"

check_refused() { # name path reason
    local status=0
    "${as_user[@]}" "$app" "$2" 2>"$work/stderr" || status=$?
    [ "$status" -eq 1 ] || fail "$1: the launch ended with $status, not 1"
    grep -qF "$2" "$work/stderr" || fail "$1: stderr does not name $2: $(cat "$work/stderr")"
    grep -qF "$3" "$work/stderr" || fail "$1: stderr does not say \"$3\": $(cat "$work/stderr")"
    sleep 0.5
    "$shot" "$out/xvfb_handover_$1.png" || fail "cannot capture the screen"
}
check_refused missing "$work/no-such-folder" "no such folder"
check_refused file "$work/plain.txt" "not a folder"
# Behind a folder the user may not enter, nothing can be told of a path.
check_refused behind "$work/closed/inner" "cannot be read"

# A folder the user may not read is taken: scanned as far as the user can,
# marked restricted, with the administrator's scan on its row.
"${as_user[@]}" "$app" "$work/closed" 2>"$work/stderr" || fail "the closed folder was refused: $(cat "$work/stderr")"
sleep 1
"$shot" "$out/xvfb_handover_closed.png" || fail "cannot capture the screen"

"${as_user[@]}" "$app" "$work/good" 2>"$work/stderr" || fail "the good folder: launch failed: $(cat "$work/stderr")"
wait_for_title "good — Quorvanta"
sleep 0.6
"$shot" "$out/xvfb_handover_good.png" || fail "cannot capture the screen"
kill -0 "$app_pid" || fail "the application ended"

# The instance's socket, and the name it is bound under before it is renamed
# into place.
handover_sockets() { find "$XDG_RUNTIME_DIR" -maxdepth 1 \( -name 'quorvanta-*.socket' -o -name 'quorvanta-*.socket.new' \); }
socket_listens() { [ -n "$(handover_sockets)" ]; }
quit_and_check_socket_gone() { # when
    socket_listens || fail "$1: no hand-over socket in $XDG_RUNTIME_DIR while the instance runs"
    quit_app
    [ "$app_status" -eq 0 ] || fail "$1: Ctrl+Q ended the application with $app_status"
    [ -z "$(handover_sockets)" ] || fail "$1: the ended instance left $(handover_sockets)"
}
quit_and_check_socket_gone "after the refusals"

# A start with a folder, and a launch with another made while the instance
# starts: the instance opens its own folder first, then the launch's.
mkdir -p "$work/first/inner" "$work/last/inner"
head -c 100000 /dev/zero >"$work/first/inner/data.bin"
head -c 100000 /dev/zero >"$work/last/inner/data.bin"
[ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$work/first" "$work/last"
"${as_user[@]}" "$app" "$work/first" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for_state "the hand-over socket" socket_listens
"${as_user[@]}" "$app" "$work/last" 2>"$work/stderr" \
    || fail "the launch made while the instance started: $(cat "$work/stderr")"
wait_for_title "last — Quorvanta"
main_window_title() { xdotool getwindowname "$(main_window_id)"; }
title=$(wait_until_settled main_window_title)
[ "$title" = "last — Quorvanta" ] || fail "the window ended on \"$title\", not on the folder asked for last"
"$shot" "$out/xvfb_handover_asked_last.png" || fail "cannot capture the screen"
quit_and_check_socket_gone "after the launch made while starting"
echo "handover: refusals told, the good folder scanned, the folder asked for last shown, no socket left; screens in $out/xvfb_handover_*.png"
