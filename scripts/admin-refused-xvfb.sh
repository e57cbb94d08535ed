#!/usr/bin/env bash
# The built application on a private Xvfb display with openbox, as a user
# without pkexec meets it: Rescan as Administrator (Ctrl+Alt+R) on a scanned
# folder cannot start (the page's bar says why), and a later launch with
# another folder of the same disk is handed over and shows that folder's
# report: the refused scan holds up no queue. Captures go to
# build/screenshots/xvfb_admin_refused_*.png. As root, the application runs
# as nobody (for root no pkexec is asked).
#
#   scripts/admin-refused-xvfb.sh [BUILD_DIR]
set -euo pipefail
. "$(dirname "$0")/e2e-common.sh" admin-refused "${1:-}"
chmod 755 "$work"
for tool in openbox xdotool xwininfo; do
    command -v "$tool" >/dev/null || fail "$tool is needed (scripts/packages.txt)"
done
xvfb_session_start

as_nobody_when_root

mkdir -p "$work/good/inner" "$work/other/inner"
head -c 200000 /dev/zero >"$work/good/inner/data.bin"
head -c 300000 /dev/zero >"$work/other/inner/data.bin"
[ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$work/good" "$work/other"

e2e_start_openbox

# The application's PATH holds no pkexec, whatever this machine has. A
# command, not a function: a function started with & runs in a shell of its
# own, whose pid $! would name instead of the application's.
mkdir -p "$work/no-pkexec"
run_app=("${as_user[@]}" env PATH="$work/no-pkexec" "$app")

"${run_app[@]}" "$work/good" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for_title "good — Quorvanta"
sleep 1
window=$(focus_main_window)
"$shot" "$out/xvfb_admin_refused_before.png" || fail "cannot capture the screen"

# The refusal is said on the page (its bar comes), however late a loaded
# machine paints it.
xdotool key --clearmodifiers ctrl+alt+r
capture_until_changed "$out/xvfb_admin_refused_before.png" "$out/xvfb_admin_refused_said.png" 100 0.3 \
    || fail "Ctrl+Alt+R without pkexec: the window says nothing"

# Another folder handed over: its scan runs, and its report shows.
status=0
"${run_app[@]}" "$work/other" 2>"$work/stderr" || status=$?
[ "$status" -eq 0 ] || fail "the hand-over of other ended with $status: $(cat "$work/stderr")"
wait_for_title "other — Quorvanta"
sleep 1
"$shot" "$out/xvfb_admin_refused_other.png" || fail "cannot capture the screen"

quit_app
[ "$app_status" -eq 0 ] || fail "the application ended with $app_status"
echo "admin-refused: the refused administrator rescan held up nothing, the handed-over folder's report showed; screens in $out/xvfb_admin_refused_*.png"
