#!/usr/bin/env bash
# Runs a test program on a private Xvfb display with Qt's xcb platform, for
# tests that need a real window system (drag and drop, the pointer).
#
#   scripts/with-xvfb.sh PROGRAM [ARGS...]
#
# With QV_WINDOW_MANAGER set (e.g. openbox), that window manager runs on the
# display too, as on a user's desktop: it places, decorates and focuses the
# windows.
set -euo pipefail
work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "with-xvfb: $*" >&2; exit 1; }
. "$(dirname "$0")/xvfb-session.sh"
xvfb_start_display
if [ -n "${QV_WINDOW_MANAGER:-}" ]; then
    command -v "$QV_WINDOW_MANAGER" >/dev/null || fail "$QV_WINDOW_MANAGER is not installed (scripts/packages.txt)"
    "$QV_WINDOW_MANAGER" >"$work/wm.log" 2>&1 &
    wm_pid=$!
    if ! xvfb_wait_for_window_manager "$wm_pid"; then
        cat "$work/wm.log" >&2
        fail "$QV_WINDOW_MANAGER did not take the screen of $DISPLAY ($(xvfb_describe_display))"
    fi
fi
"$@"
