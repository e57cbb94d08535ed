# Sourced by the end-to-end checks: a private Xvfb display, a fresh folder for
# the application's XDG folders, and waiting for a window by its title.
#   xvfb_session_start FIRST LAST   picks a free display number in FIRST..LAST
#                                   and starts Xvfb on it (exports DISPLAY and
#                                   the XDG folders below $work)
#   wait_for_title TITLE            waits for a top-level window of that title
#                                   while $app_pid lives
# The caller defines fail() and $work, and kills $xvfb_pid when it ends.

xvfb_session_start() {
    local display=
    for n in $(seq "$1" "$2"); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
    done
    [ -n "$display" ] || fail "no free display number"
    # The screen's memory in a file: qv-screenshot reads it (docs/BLACK_WINDOWS.md).
    mkdir -p "$work/fb"
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp -fbdir "$work/fb" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    [ -e "/tmp/.X11-unix/X$display" ] || fail "Xvfb did not start"

    export DISPLAY=":$display" QT_QPA_PLATFORM=xcb QV_XVFB_FBDIR=$work/fb
    export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

wait_for_title() {
    for _ in $(seq 300); do
        xwininfo -root -tree 2>/dev/null | grep -qF "\"$1\"" && return 0
        kill -0 "$app_pid" 2>/dev/null || fail "the application ended"
        sleep 0.1
    done
    fail "no window \"$1\""
}
