#!/usr/bin/env bash
# The built application on a private Xvfb display, as a user meets it: a cold
# start with a missing folder shows the yellow bar; later launches with a
# missing folder, a file and a path behind a folder that cannot be entered end
# with status 1, naming the path and the reason on stderr (the running
# window's bar names them too); a folder that cannot be read and a readable
# one end the launch with 0 and are scanned. The
# screen is captured after each into build/screenshots/xvfb_handover_*.png.
# As root, the application runs as nobody, for whom a closed folder is closed.
#
#   scripts/handover-xvfb.sh [BUILD_DIR]
set -euo pipefail
. "$(dirname "$0")/e2e-common.sh" handover "${1:-}"
chmod 755 "$work"
xvfb_session_start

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
echo "handover: refusals told, the good folder scanned; screens in $out/xvfb_handover_*.png"
