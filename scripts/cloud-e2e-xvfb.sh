#!/usr/bin/env bash
# The application against the fake cloud services, end to end on a private
# Xvfb display with a keyring of its own (run it through
# scripts/with-secret-service.sh): "Connect Box Account…" without a client
# registration shows what to set; with the registration pointed at the fake
# (qv-fake-cloud --point-settings), the stand-in browser (scripts/fake-browser)
# signs in and the account's row appears; a scan refreshes the token (the
# fake answers the first listing 401) and a folder collected from its context
# menu is deleted after the countdown with exactly one request; after a quit
# and a new start the
# row is there without a sign-in and the fake's first request bears the token
# issued before the quit, while no file of the run (the settings, caches, the
# private home and keyring folder) and no line of the application's log holds
# a token. OneDrive, Dropbox and Google Drive: sign-in, row and restart.
# Screens go to build/screenshots/.
#
#   scripts/with-secret-service.sh scripts/cloud-e2e-xvfb.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
app=$build/app/quorvanta
fake=$build/bin/qv-fake-cloud
shot=$build/bin/qv-screenshot
out=$build/screenshots
mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid=
app_pid=
fake_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "cloud e2e: $*" >&2
    [ -f "$work/app.log" ] && sed 's/^/cloud e2e app: /' "$work/app.log" >&2
    [ -f "$work/fake.log" ] && sed 's/^/cloud e2e fake: /' "$work/fake.log" >&2
    exit 1
}

. "$root/scripts/xvfb-session.sh"
xvfb_session_start 161 230
# The browser is the stand-in, which signs in at the fake at once.
export PATH="$root/scripts/fake-browser:$PATH"
settings=$XDG_CONFIG_HOME/Quorvanta/Quorvanta.conf

start_app() {
    "$app" >>"$work/app.log" 2>&1 &
    app_pid=$!
    wait_for_title "Quorvanta"
    sleep 1.5 # the source page settles
}
# Clicks a point of the main window, given relative to its top left corner
# (button 1, or the one given).
click_in_window() {
    local wid
    wid=$(xdotool search --onlyvisible --name 'Quorvanta$' | head -1)
    [ -n "$wid" ] || fail "no main window"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xdotool mousemove $((X + $1)) $((Y + $2)) click "${3:-1}"
}
# File › Connect <service> Account…, the item at the given height (the menu
# bar lies in the window's top strip).
connect_account() {
    click_in_window 20 8
    sleep 0.6
    click_in_window 100 "$1"
}
quit_app() {
    kill -TERM "$app_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && fail "the application did not quit"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}
# The Box row's Scan: the fake answers the first listing 401, so the token is
# refreshed (Box refuses a refresh without the client secret); then "Old
# photos" goes to the collector from its context menu and is deleted after
# the countdown: exactly one DELETE of the folder with its contents.
scan_and_delete_box_folder() {
    click_in_window 741 130
    wait_for_line "$work/fake.log" "box GET /2.0/folders/F1/items"
    [ "$(grep -c "^box POST /oauth2/token " "$work/fake.log")" = 2 ] || fail "the scan did not refresh the token once"
    sleep 1.5 # the slide to the report page
    "$shot" "$out/cloud_e2e_box_report.png" || fail "cannot capture the screen"
    click_in_window 572 109 3 # the context menu of "Old photos", the list's first row
    sleep 0.8
    click_in_window 704 163 # Move "Old photos" to the Collector
    sleep 1
    "$shot" "$out/cloud_e2e_box_collected.png" || fail "cannot capture the screen"
    click_in_window 464 564 # Delete, then the countdown
    wait_for_line "$work/fake.log" "box DELETE /2.0/folders/F1?recursive=true"
    sleep 2
    [ "$(grep -c "^box DELETE " "$work/fake.log")" = 1 ] || fail "not exactly one deletion reached the service"
    "$shot" "$out/cloud_e2e_box_deleted.png" || fail "cannot capture the screen"
}
wait_for_line() { # file, fixed text
    for _ in $(seq 200); do
        grep -qF "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no \"$2\" in $(basename "$1")"
}

# 1. No client registration: the window says which setting to make.
start_app
connect_account 119
sleep 1
"$shot" "$out/cloud_e2e_box_unregistered.png" || fail "cannot capture the screen"
grep -q "CSAccounts" "$settings" 2>/dev/null && fail "an account was stored without a sign-in"
quit_app

# 2. The registrations point at the fake: each service signs in through the
# stand-in browser, its row appears, and after a new start it is there again
# with the token the fake issued before (from the keyring: no file holds it).
"$fake" --point-settings --log "$work/fake.log" >"$work/fake.out" 2>&1 &
fake_pid=$!
wait_for_line "$work/fake.out" ready
# service, its item's place in the File menu, its token path, the request a
# new start makes first (the space summary)
for case in "box 119 /oauth2/token GET /2.0/users/me" "onedrive 97 /common/oauth2/v2.0/token GET /v1.0/me/drive" \
    "dropbox 53 /oauth2/token POST /2/users/get_space_usage" "googledrive 75 /token GET /drive/v2/about"; do
    read -r service menu_y token_path summary_method summary_path <<<"$case"
    start_app
    connect_account "$menu_y"
    wait_for_line "$work/fake.log" "$service POST $token_path none"
    sleep 2 # the identity, the row sliding in and its summary
    "$shot" "$out/cloud_e2e_${service}_signed_in.png" || fail "cannot capture the screen"
    if [ "$service" = box ]; then
        scan_and_delete_box_folder
    fi
    quit_app
    grep -q "CSAccounts" "$settings" || fail "no account was stored after the $service sign-in"

    issued=$(grep "^$service " "$work/fake.log" | grep -o "token#[0-9]*" | tail -1)
    before=$(wc -l <"$work/fake.log")
    start_app
    wait_for_line "$work/fake.log" "$service $summary_method $summary_path"
    first=$(tail -n +"$((before + 1))" "$work/fake.log" | grep "^$service " | head -1)
    case "$first" in
    "$service $summary_method $summary_path"*" $issued") ;;
    *) fail "the first $service request after the start was \"$first\"" ;;
    esac
    "$shot" "$out/cloud_e2e_${service}_restarted.png" || fail "cannot capture the screen"
    quit_app
done

# No file of the run and no line of the log holds a token the fake issued.
# (The fake's own output names none either: it writes "token#<n>".)
if grep -rlE "SECRET-(ACCESS|REFRESH|CODE)|(ACCESS|REFRESH)-[0-9]" "$work" ${QV_TEST_XDG_ROOT:+"$QV_TEST_XDG_ROOT"} \
        2>/dev/null; then
    fail "a token was written to a file"
fi
echo "cloud e2e: unregistered message; Box sign-in, scan, deletion and restart; OneDrive, Dropbox and Google Drive sign-in and restart; screens in $out/cloud_e2e_*.png"
