#!/usr/bin/env bash
# A settings file far larger than any the application writes (43 MB: 400,000
# keys another program left), end to end under openbox on a private Xvfb
# display: the window comes as at any start, the file is kept whole beside
# itself ("Quorvanta.conf.too-large"), Ctrl+Q ends the application, and the
# next start finds nothing to move.
#
#   scripts/settings-bound-xvfb.sh [BUILD_DIR]
set -euo pipefail
. "$(dirname "$0")/e2e-common.sh" settings-bound "${1:-}"
for tool in openbox xdotool xwininfo xprop awk cksum; do
    command -v "$tool" >/dev/null || fail "the test needs $tool"
done

xvfb_session_start
e2e_start_openbox

conf=$XDG_CONFIG_HOME/Quorvanta/Quorvanta.conf
mkdir -p "$(dirname "$conf")"
awk 'BEGIN {
    print "[General]"
    for (i = 0; i < 400000; i++)
        printf "extra_key_%06d=a value that another program left here, about a hundred bytes long, line %06d\n", i, i
}' >"$conf"
before=$(cksum <"$conf")
echo "settings-bound: $(stat -c %s "$conf") bytes in $conf"

start() {
    local began=$SECONDS
    "$app" >>"$work/app.log" 2>&1 &
    app_pid=$!
    wait_for_title "Quorvanta"
    echo "settings-bound: the window came after $((SECONDS - began)) s"
    sleep 1
}

start
[ -f "$conf.too-large" ] || fail "the large settings file was not moved aside"
[ "$(cksum <"$conf.too-large")" = "$before" ] || fail "the file moved aside is not the one that was there"
"$shot" "$out/xvfb_settings_bound_alert.png" || fail "cannot capture the screen"
quit_app
if [ -f "$conf" ] && [ "$(stat -c %s "$conf")" -gt 1048576 ]; then
    fail "the settings written at quit are as large as before"
fi

start
quit_app
[ -e "$conf.too-large-2" ] && fail "a second start moved a settings file aside"
[ "$(cksum <"$conf.too-large")" = "$before" ] || fail "the file moved aside changed"
echo "settings-bound: the window came, the file stayed whole beside itself and Ctrl+Q ended the application"
