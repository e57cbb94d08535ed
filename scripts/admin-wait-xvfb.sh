#!/usr/bin/env bash
# The built application waiting for the administrator's consent, as a user
# meets it on a private Xvfb display with openbox: a stand-in pkexec first on
# PATH answers "dismissed" only when this script lets it (the file
# pkexec.release appears), so every step below happens during the wait
# however slow the machine is. Rescan as Administrator
# (Ctrl+Alt+R) starts it; meanwhile the window keeps repainting (two captures
# during the wait differ: the veil's bar moves), a second launch with the
# folder waits for the instance and is handed over (exit 0, still one
# window), and a launch beyond the hand-over's bounds (10,000 paths) is
# refused at once. Afterwards two paths are refused (neither is opened), and
# a second Rescan as Administrator waits in pkexec until the test lets go:
# Alt+F4 meanwhile (openbox's close) leaves the window mapped for 5 s, and the
# close is answered once the wait ends (nothing scans: the application
# quits), never a process left on without its window. Captures
# go to build/screenshots/xvfb_admin_wait_*.png. As root, the application
# runs as nobody (for root no pkexec is asked). The application asks for
# the administrator only as a copy installed for all users (root's, closed
# to other writers): in a build another user made and may change it rightly
# starts no pkexec, so the script says so and ends with 77, which CTest
# counts as skipped (SKIP_RETURN_CODE), before it waits for anything.
#
#   scripts/admin-wait-xvfb.sh [BUILD_DIR]
set -euo pipefail
. "$(dirname "$0")/e2e-common.sh" admin-wait "${1:-}"
if [ "$(stat -c %u "$app")" != 0 ] || [ $((0$(stat -c %a "$app") & 022)) -ne 0 ]; then
    echo "admin-wait: skipped: needs a build only root may change: $app is not installed for all users" \
        "(root's, closed to other writers), and for such a copy the application starts no pkexec"
    exit 77
fi
chmod 755 "$work"
for tool in openbox xdotool xwininfo; do
    command -v "$tool" >/dev/null || fail "$tool is needed (scripts/packages.txt)"
done
[ -x "$build/bin/varnholt-install" ] || fail "$build/bin/varnholt-install is not built"
xvfb_session_start

as_nobody_when_root

mkdir -p "$work/bin" "$work/good/inner" "$work/other"
head -c 200000 /dev/zero >"$work/good/inner/data.bin"
cat >"$work/bin/pkexec" <<'PKEXEC'
#!/bin/sh
# The administrator takes until told (or two minutes), then dismisses the dialog.
echo "pkexec $*" >>"$PKEXEC_LOG"
i=0
while [ ! -e "$PKEXEC_RELEASE" ] && [ "$i" -lt 1200 ] && kill -0 "$PPID" 2>/dev/null; do
    sleep 0.1
    i=$((i + 1))
done
echo "answered" >>"$PKEXEC_LOG"
exit 126
PKEXEC
chmod 755 "$work/bin/pkexec"
touch "$work/pkexec.log" && chmod 666 "$work/pkexec.log"
export PATH="$work/bin:$PATH" PKEXEC_LOG="$work/pkexec.log" PKEXEC_RELEASE="$work/pkexec.release"
[ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$work/good" "$work/other"

e2e_start_openbox

# Until the stand-in pkexec has been run (its log is not empty), while the
# application works towards it (wait_for_state's bound); WHAT names the run.
wait_for_pkexec() { wait_for_state "$1" test -s "$work/pkexec.log"; }

"${as_user[@]}" "$app" "$work/good" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for_title "good — Quorvanta"
sleep 1
window=$(focus_main_window)
"$shot" "$out/xvfb_admin_wait_before.png" || fail "cannot capture the screen"

xdotool key --clearmodifiers ctrl+alt+r
wait_for_pkexec "pkexec run by Rescan as Administrator"
# The veil comes, then its bar moves: captured until each shows (a loaded
# machine paints late), within twenty tries each.
capture_until_changed "$out/xvfb_admin_wait_before.png" "$out/xvfb_admin_wait_during_1.png" 20 0.5 \
    || fail "the window shows nothing of the wait"
capture_until_changed "$out/xvfb_admin_wait_during_1.png" "$out/xvfb_admin_wait_during_2.png" 20 0.5 \
    || fail "the window did not repaint during the wait"

# Beyond the bounds: refused at once, whatever the instance does.
status=0
"${as_user[@]}" "$app" $(seq -f "$work/many-%g" 1 10000) 2>"$work/stderr" || status=$?
[ "$status" -eq 1 ] || fail "10,000 paths: the launch ended with $status, not 1"
grep -qF "more than 64 paths" "$work/stderr" || fail "10,000 paths: stderr says $(head -c 300 "$work/stderr")"

# A second launch while pkexec still waits: handed over once the wait ends.
kill -0 "$app_pid" || fail "the application ended"
pkexec_pid=$(pgrep -f "$work/bin/pkexec" | head -n 1 || true)
[ -n "$pkexec_pid" ] || fail "pkexec no longer waits: the second launch would come too late"
"${as_user[@]}" "$app" "$work/good" 2>"$work/stderr" &
second_pid=$!
# The instance has taken the launch's connection (a connected socket bound in
# the session folder in /proc/net/unix: Qt binds the hand-over's socket in a
# hidden folder there and moves it into place, so the address reads so) and
# has not answered it yet; only then does the administrator answer.
accepted=
for _ in $(seq 600); do
    grep -F "$XDG_RUNTIME_DIR/" /proc/net/unix | grep -q ' 03 ' && { accepted=1; break; }
    kill -0 "$second_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$second_pid" 2>/dev/null || fail "the second launch was answered before the wait ended"
[ -n "$accepted" ] || fail "the instance did not take the second launch's connection"
grep -qx "answered" "$work/pkexec.log" && fail "pkexec answered before it was let"
touch "$work/pkexec.release"
status=0
wait "$second_pid" || status=$?
[ "$status" -eq 0 ] || fail "the second launch ended with $status: $(cat "$work/stderr")"
grep -qx "answered" "$work/pkexec.log" || fail "the second launch was answered before the wait ended"
# The hand-over may pass the window through the source page ("Quorvanta")
# before its report shows again: counted once it does, every main window
# whatever its title.
wait_for_title "good — Quorvanta"
windows=$({ xdotool search --onlyvisible --name '^(.* — )?Quorvanta$' || true; } | wc -l)
[ "$windows" -eq 1 ] || fail "$windows main windows after the hand-over, not 1"
sleep 1
"$shot" "$out/xvfb_admin_wait_after.png" || fail "cannot capture the screen"

# Two paths: which one was meant cannot be told, so neither is opened.
status=0
"${as_user[@]}" "$app" "$work/good" "$work/other" 2>"$work/stderr" || status=$?
[ "$status" -eq 1 ] || fail "two paths: the launch ended with $status, not 1"
grep -qF "one folder at a time" "$work/stderr" || fail "two paths: stderr says $(cat "$work/stderr")"
title_shows "other — Quorvanta" && fail "two paths: the second was opened"

# The window answers its keys again: a second Rescan as Administrator, whose
# pkexec waits until it is let go again.
: >"$work/pkexec.log"
rm -f "$work/pkexec.release"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+alt+r
wait_for_pkexec "pkexec run by the second Rescan as Administrator"

# The window manager's close during the wait is held: the window stays.
xdotool key --clearmodifiers alt+F4
mapped() { xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; }
for _ in $(seq 50); do
    kill -0 "$app_pid" 2>/dev/null || fail "the application ended under the wait"
    mapped || fail "the window went while pkexec still waits"
    sleep 0.1
done
"$shot" "$out/xvfb_admin_wait_close_held.png" || fail "cannot capture the screen"
pgrep -f "$work/bin/pkexec" >/dev/null || fail "pkexec no longer waits: the close was not checked during the wait"

# The wait ends (dismissed): the close is answered, and with nothing
# scanning the application quits.
touch "$work/pkexec.release"
for _ in $(seq 600); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
    mapped && fail "the close was not answered after the wait"
    fail "the window went and the application stays on"
fi
status=0
wait "$app_pid" || status=$?
[ "$status" -eq 0 ] || fail "the application ended with $status"
app_pid=
echo "admin-wait: the window repainted during pkexec, the later launch was handed over, a close during the wait was held and answered; screens in $out/xvfb_admin_wait_*.png"
