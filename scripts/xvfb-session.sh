# Sourced by the end-to-end checks: a private Xvfb display, a fresh folder for
# the application's XDG folders, and waiting for a window by its title.
#   xvfb_start_display              starts Xvfb on a free display (exports
#                                   DISPLAY and XDG_RUNTIME_DIR below $work)
#   xvfb_session_start              the same, with every XDG folder below $work
#   wait_for_title TITLE            waits for a top-level window of that title
#                                   while $app_pid lives
# The caller defines fail() and $work, and kills $xvfb_pid when it ends.

# Xvfb picks its own display number (-displayfd): checking for a free number
# first and starting the server after races with every other session starting
# at the same time, and the loser's clients end up on the winner's server.
xvfb_start_display() {
    mkdir -p "$work/fb"
    # The screen's memory in a file: qv-screenshot reads it (docs/BLACK_WINDOWS.md).
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -fbdir "$work/fb" \
        3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    local display
    display=$(head -n 1 "$work/display" 2>/dev/null || true)
    [ -n "$display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
    export DISPLAY=":$display" QT_QPA_PLATFORM=xcb QV_XVFB_FBDIR=$work/fb XDG_RUNTIME_DIR=$work/run
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

xvfb_session_start() {
    xvfb_start_display
    export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
}

wait_for_title() {
    for _ in $(seq 300); do
        xwininfo -root -tree 2>/dev/null | grep -qF "\"$1\"" && return 0
        kill -0 "$app_pid" 2>/dev/null || fail "the application ended"
        sleep 0.1
    done
    fail "no window \"$1\""
}
