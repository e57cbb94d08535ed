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
display=
for n in $(seq 161 240); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "with-xvfb: no free display number" >&2; exit 1; }
# The screen's memory in a file (QV_XVFB_FBDIR): qv-screenshot reads what a
# monitor would show from it (docs/BLACK_WINDOWS.md).
mkdir -p "$work/fb"
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp -fbdir "$work/fb" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "with-xvfb: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb QV_XVFB_FBDIR=$work/fb
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if [ -n "${QV_WINDOW_MANAGER:-}" ]; then
    command -v "$QV_WINDOW_MANAGER" >/dev/null || { echo "with-xvfb: no $QV_WINDOW_MANAGER" >&2; exit 1; }
    "$QV_WINDOW_MANAGER" >"$work/wm.log" 2>&1 &
    wm_pid=$!
    # The manager owns the screen once it selects the root window's events.
    for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
fi
"$@"
