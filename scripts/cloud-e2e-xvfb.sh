#!/usr/bin/env bash
# The application against the fake cloud services, end to end on a private
# Xvfb display with a keyring of its own (run it through
# scripts/with-secret-service.sh): the source page's Scan Cloud › Connect Box
# Account… without a client registration shows what to set. With the
# registration pointed at the fake (qv-fake-cloud --point-settings), each
# service signs in through File › Connect <Service> Account… and the stand-in
# browser (scripts/fake-browser), and the account's row appears. Box: a scan
# refreshes the token (the fake answers the first listing 401) and a folder
# collected from its context menu is deleted after the countdown with exactly
# one request. After a quit and a new start the row is there without a
# sign-in, the fake's first request bears the token issued before the quit,
# and the account's keychain item, read with the application's keychain call
# (qv-keyring-tokens), holds it; no file of the run (the settings, caches, the
# private home and keyring folder) and no line of the application's log does.
# Screens go to build/screenshots/.
#
#   scripts/with-secret-service.sh scripts/cloud-e2e-xvfb.sh [BUILD_DIR]
set -euo pipefail
. "$(dirname "$0")/e2e-common.sh" "cloud e2e" "${1:-}"
e2e_logs="app fake"
fake=$build/bin/qv-fake-cloud
keyring=$build/bin/qv-keyring-tokens
xvfb_session_start
# The browser is the stand-in, which signs in at the fake at once.
export PATH="$root/scripts/fake-browser:$PATH"
settings=$XDG_CONFIG_HOME/Quorvanta/Quorvanta.conf

# The application traces the space it lays out beside a scanned tree.
export QV_TRACE_STARTUP=1
start_app() {
    local lines retried=
    lines=$(wc -l <"$work/app.log" 2>/dev/null || echo 0)
    "$app" >>"$work/app.log" 2>&1 &
    app_pid=$!
    # A start that could not reach the display is tried once more when the
    # display answers again; any other end fails with its cause.
    for _ in $(seq 600); do
        title_shows "Quorvanta" && break
        if ! kill -0 "$app_pid" 2>/dev/null; then
            [ -z "$retried" ] && tail -n +"$((lines + 1))" "$work/app.log" | grep -q "could not connect to display" &&
                xvfb_wait_for_display || break
            retried=1
            echo "cloud e2e: the application could not connect to $DISPLAY; started again" >&2
            "$app" >>"$work/app.log" 2>&1 &
            app_pid=$!
        fi
        sleep 0.1
    done
    wait_for_title "Quorvanta"
    sleep 1.5 # the source page settles
}
# True while a window of the application other than its main window is
# mapped: an open menu (Qt's menus are windows of their own).
popup_shown() {
    local main
    main=$(main_window_id)
    { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true; } | grep -qvx "${main:-none}"
}
# Clicks a point of the main window (as click_in_window) that opens a menu,
# and waits for the menu.
open_menu_at() {
    click_in_window "$@"
    wait_for_state "menu" popup_shown
}
# Clicks a point of the main window, given relative to its top left corner
# (button 1, or the one given).
click_in_window() {
    local wid
    wid=$(wait_for_main_window)
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xdotool mousemove $((X + $1)) $((Y + $2)) click "${3:-1}"
}
# File › Connect <service> Account…, the item at the given height (the menu
# bar lies in the window's top strip).
connect_account() {
    open_menu_at 20 8
    click_in_window 100 "$1"
}
# The source page's Scan Cloud (the footer's button, at the window's bottom
# right) opens its menu; keys pick the item at the given place (1 is the
# first) and the screen is captured with the menu open.
scan_cloud_menu() {
    local wid
    wid=$(wait_for_main_window)
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xdotool mousemove $((X + WIDTH - 77)) $((Y + HEIGHT - 27)) click 1
    wait_for_state "Scan Cloud menu" popup_shown
    for _ in $(seq "$1"); do xdotool key Down; done
    sleep 0.3
    "$shot" "$out/cloud_e2e_scan_cloud_menu.png" || fail "cannot capture the screen"
    xdotool key Return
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
    # The report shows the account's free space (10 GiB less 1 GiB used) and
    # the used space the scan did not reach as Hidden Space.
    wait_for_line "$work/app.log" "space free="
    local laid free hidden
    laid=$(grep -o "space free=[0-9]* hidden=[0-9]*" "$work/app.log" | tail -1)
    free=${laid#space free=}; free=${free%% *}
    hidden=${laid##*hidden=}
    [ "$free" = 9663676416 ] || fail "the report's Free Space after the Box scan is $free bytes, not 9663676416"
    [ "$hidden" -gt 1000000000 ] && [ "$hidden" -lt 1073741824 ] ||
        fail "the report's Hidden Space after the Box scan is $hidden bytes, not the 1 GiB used less what was scanned"
    open_menu_at 572 109 3 # the context menu of "Old photos", the list's first row
    click_in_window 704 163 # Move "Old photos" to the Collector
    sleep 1
    "$shot" "$out/cloud_e2e_box_collected.png" || fail "cannot capture the screen"
    click_in_window 464 564 # Delete, then the countdown
    wait_for_line "$work/fake.log" "box DELETE /2.0/folders/F1?recursive=true"
    sleep 2
    [ "$(grep -c "^box DELETE " "$work/fake.log")" = 1 ] || fail "not exactly one deletion reached the service"
    "$shot" "$out/cloud_e2e_box_deleted.png" || fail "cannot capture the screen"
}
# The fake's requests for a service, without the lines naming its tokens.
requests_of() {
    grep "^$1 " "$work/fake.log" | grep -v "^$1 token#" || true
}
# The fingerprint the fake wrote for one of a service's tokens ("token#<n>").
fake_fingerprint() {
    awk -v service="$1" -v token="$2" '$1 == service && $2 == token { print $3 }' "$work/fake.log" | tail -1
}
# The account's keychain item, read with the application's keychain call in
# this keyring session, holds the access token the new start sent (the one
# the fake issued before the quit) and a refresh token the fake issued; for
# Box and OneDrive, whose fakes number tokens as they issue them, it is the
# last one issued. Both are compared by fingerprint: no file holds a token.
check_keyring() { # service, cloud name, token#<n> of the access token
    local held access refresh
    held=$("$keyring" "$2") || fail "the $2 keychain item cannot be read"
    access=$(fake_fingerprint "$1" "$3")
    [ -n "$access" ] || fail "the fake named no fingerprint for $1 $3"
    grep -qx "accessToken $access" <<<"$held" || fail "the $2 keychain item does not hold $3"
    refresh=$(awk '$1 == "refreshToken" { print $2 }' <<<"$held")
    awk -v service="$1" '$1 == service && $2 ~ /^token#/ { print $3 }' "$work/fake.log" | grep -qx "$refresh" ||
        fail "the $2 keychain item's refresh token is none the fake issued"
    case "$1" in
    box | onedrive)
        [ "$refresh" = "$(awk -v service="$1" '$1 == service && $2 ~ /^token#/ { last = $3 } END { print last }' \
            "$work/fake.log")" ] || fail "the $2 keychain item does not hold the refresh token issued last"
        ;;
    esac
}
line_in() { grep -qF "$2" "$1" 2>/dev/null; } # file, fixed text
# Waits for a line while the application works towards it (wait_for_state's
# bound); before it runs, for 60 s.
wait_for_line() { # file, fixed text
    if [ -n "$app_pid" ]; then
        wait_for_state "\"$2\" in $(basename "$1")" line_in "$1" "$2"
        return
    fi
    for _ in $(seq 600); do
        line_in "$1" "$2" && return 0
        sleep 0.1
    done
    fail "no \"$2\" in $(basename "$1")"
}

# 1. No client registration: Scan Cloud › Connect Box Account… (the fourth
# item, as in the File menu) and the window says which setting to make.
start_app
scan_cloud_menu 4
sleep 1
"$shot" "$out/cloud_e2e_box_unregistered.png" || fail "cannot capture the screen"
grep -q "CSAccounts" "$settings" 2>/dev/null && fail "an account was stored without a sign-in"
quit_app

# 2. The registrations point at the fake: each service signs in through the
# stand-in browser, its row appears, and after a new start it is there again
# with the token the fake issued before (from the keyring: no file holds it).
"$fake" --point-settings --log "$work/fake.log" >"$work/fake.out" 2>&1 &
e2e_pids+=($!)
wait_for_line "$work/fake.out" ready
# service, its cloud name, its item's place in the File menu, its token path,
# the request a new start makes first (the space summary)
for case in "box Box 119 /oauth2/token GET /2.0/users/me" \
    "onedrive OneDrive 97 /common/oauth2/v2.0/token GET /v1.0/me/drive" \
    "dropbox Dropbox 53 /oauth2/token POST /2/users/get_space_usage" \
    "googledrive Google_Drive 75 /token GET /drive/v2/about"; do
    read -r service cloud_name menu_y token_path summary_method summary_path <<<"$case"
    cloud_name=${cloud_name//_/ }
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

    issued=$(requests_of "$service" | grep -o "token#[0-9]*" | tail -1)
    before=$(wc -l <"$work/fake.log")
    start_app
    wait_for_line "$work/fake.log" "$service $summary_method $summary_path"
    first=$(tail -n +"$((before + 1))" "$work/fake.log" | grep "^$service " | grep -v "^$service token#" | head -1)
    case "$first" in
    "$service $summary_method $summary_path"*" $issued") ;;
    *) fail "the first $service request after the start was \"$first\"" ;;
    esac
    "$shot" "$out/cloud_e2e_${service}_restarted.png" || fail "cannot capture the screen"
    check_keyring "$service" "$cloud_name" "$issued"
    quit_app
done

# No file of the run and no line of the log holds a token the fake issued,
# while the keyring did (above). (The fake's own output names none either: it
# writes "token#<n>" and fingerprints.)
if grep -rlE "SECRET-(ACCESS|REFRESH|CODE)|(ACCESS|REFRESH)-[0-9]" "$work" ${QV_TEST_XDG_ROOT:+"$QV_TEST_XDG_ROOT"} \
        2>/dev/null; then
    fail "a token was written to a file"
fi
echo "cloud e2e: unregistered message; Box sign-in, scan, deletion and restart; OneDrive, Dropbox and Google Drive sign-in and restart; screens in $out/cloud_e2e_*.png"
