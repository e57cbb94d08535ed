# Sourced by the end-to-end checks: a private Xvfb display, a fresh folder for
# the application's XDG folders, and waiting for a window by its title.
#   xvfb_start_display              starts Xvfb on a free display (exports
#                                   DISPLAY, XDG_RUNTIME_DIR below $work and
#                                   a UTF-8 locale)
#   xvfb_session_start              the same, with every XDG folder below $work
#   wait_for_state WHAT COMMAND     runs COMMAND until it succeeds, while
#                                   $app_pid lives and works towards it
#   wait_for_title TITLE            waits for a top-level window of that title
#   wait_for_main_window            waits for the main window mapped and
#                                   framed, prints its id
#   wait_until_settled COMMAND      waits until COMMAND's output and the
#                                   application stay still, prints the output
#   xvfb_wait_for_display           true once a client can connect
#   xvfb_describe_display           says whether the server runs and answers
#   xvfb_wait_for_window_manager PID
#                                   true once the window manager PID frames
#                                   windows
# The caller defines fail() and $work, and kills $xvfb_pid when it ends. The
# screen is 1280x800 unless QV_XVFB_SCREEN names another (WIDTHxHEIGHTxDEPTH).

# Xvfb picks its own display number (-displayfd): checking for a free number
# first and starting the server after races with every other session starting
# at the same time, and the loser's clients end up on the winner's server.
#
# -noreset: by default the server resets whenever its last client leaves, and
# a reset closes every connection still in its set-up. The scripts poll the
# display with short-lived clients (xwininfo, xprop) while the application or
# the window manager connects, so on a loaded machine a poll that ended at the
# wrong moment made the application fail with "could not connect to display".
# The waits are bounded by rounds, not by the clock, and long enough for a
# machine busy with builds.
xvfb_start_display() {
    command -v Xvfb >/dev/null || fail "Xvfb is not installed (package xvfb)"
    mkdir -p "$work/fb"
    # The screen's memory in a file: qv-screenshot reads it (docs/BLACK_WINDOWS.md).
    Xvfb -displayfd 3 -screen 0 "${QV_XVFB_SCREEN:-1280x800x24}" -nolisten tcp -noreset -fbdir "$work/fb" \
        3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 600); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    local display
    display=$(head -n 1 "$work/display" 2>/dev/null || true)
    if [ -z "$display" ]; then
        cat "$work/xvfb.log" >&2
        kill -0 "$xvfb_pid" 2>/dev/null && fail "Xvfb named no display within 60 s" || fail "Xvfb ended at its start"
    fi
    export DISPLAY=":$display" QT_QPA_PLATFORM=xcb QV_XVFB_FBDIR=$work/fb XDG_RUNTIME_DIR=$work/run
    # Titles such as "good — Quorvanta" are read the same whatever locale the
    # caller has (a login without LANG has POSIX): under it the application
    # writes its window's WM_NAME, which `xdotool search --name` matches, as
    # mangled Latin-1, and xwininfo prints "(failure in conversion ...)" for
    # the title, so no wait for a window of that title could end. Debian
    # always has C.UTF-8.
    export LC_ALL=C.UTF-8
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    # The server answers once it named its display; a client that connects
    # proves it before anything depends on it.
    xvfb_wait_for_display || { cat "$work/xvfb.log" >&2; fail "display $DISPLAY of Xvfb does not answer"; }
}

# True once a client can connect to $DISPLAY (at most 60 s); false when the
# server ended or stays silent.
xvfb_wait_for_display() {
    for _ in $(seq 600); do
        xprop -root _NET_SUPPORTED >/dev/null 2>&1 && return 0
        kill -0 "$xvfb_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Why a client on the display ended: the server gone, or not answering, or
# the client's own log line about it.
xvfb_describe_display() {
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb on $DISPLAY has ended"
    elif ! xprop -root _NET_SUPPORTED >/dev/null 2>&1; then
        echo "Xvfb on $DISPLAY does not answer"
    else
        echo "Xvfb on $DISPLAY answers"
    fi
}

# True once the window manager running as PID frames a window of its own
# probe; false when it ended, or framed none within 2 minutes. Its name on
# the root window is not enough: openbox sets it before its main loop runs,
# and a window mapped in between was seen to stay unframed and unlisted for
# over a minute on a busy machine, as if never mapped, until something else
# woke the manager. So a probe not framed within 3 s makes way for a new one,
# whose map request is that something. The last probe is gone from the
# window manager's list again before this returns, so that it takes no place
# in the stacking or the focus a test then reads.
xvfb_wait_for_window_manager() {
    local pid=$1 probe_pid= id= framed= round name
    for round in $(seq 1200); do
        kill -0 "$pid" 2>/dev/null || break
        if [ $((round % 30)) = 1 ]; then
            [ -z "$probe_pid" ] || { kill "$probe_pid" 2>/dev/null; wait "$probe_pid" 2>/dev/null; } || true
            name=qv-window-manager-probe-$round
            xev -name "$name" -geometry 16x16+0+0 -event structure >/dev/null 2>&1 &
            probe_pid=$!
            id=
        fi
        [ -n "$id" ] || id=$(xdotool search --name "^$name\$" 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ] && xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
            framed=1
            break
        fi
        sleep 0.1
    done
    [ -z "$probe_pid" ] || { kill "$probe_pid" 2>/dev/null; wait "$probe_pid" 2>/dev/null; } || true
    [ -n "$framed" ] || return 1
    local listed
    listed=$(printf '0x%x' "$id")
    for _ in $(seq 600); do
        xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qw "$listed" || return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

xvfb_session_start() {
    xvfb_start_display
    export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
}

# The processor time the application has used so far, in clock ticks: what
# tells a start that is slow (a sanitizer build on a loaded machine) from
# one that is stuck.
app_cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat" 2>/dev/null || echo 0; }

# Fails when $app_pid, still running, runs another program than $app: a
# shell that started the application in the background (a function or a
# subshell followed by &) never uses processor time, so the waits would call
# any start that takes 60 s stuck, and the clean-up would end that shell
# rather than the application.
check_app_pid() {
    local exe
    exe=$(readlink "/proc/$app_pid/exe" 2>/dev/null) || return 0
    [ "$exe" = "$(readlink -f "$app")" ] \
        || fail "the process watched as the application ($app_pid) runs $exe, not $app"
}

# Runs COMMAND until it succeeds while the application works towards it:
# the wait gives up once the application did nothing for 60 s (or after 10
# minutes in all), never merely because 60 s passed. WHAT names the state
# awaited in the failure. "Nothing" is less than half a second of processor
# time in the last 60 s: an idle Qt application still wakes for its timers
# (a tick every few seconds), and one stuck on a title it cannot reach would
# otherwise keep the wait going until the test's time-out, which says nothing.
#   wait_for_state WHAT COMMAND [ARGS...]
wait_for_state() {
    local what=$1 round
    local -a ticks=()
    shift
    ticks[0]=$(app_cpu_ticks)
    for round in $(seq 6000); do
        # Once the state came, the application has long replaced whatever
        # started it (setpriv, env): $app_pid must be that application.
        "$@" && { check_app_pid; return 0; }
        kill -0 "$app_pid" 2>/dev/null || fail "the application ended before $what ($(xvfb_describe_display))"
        sleep 0.1
        ticks[round]=$(app_cpu_ticks)
        if [ "$round" -ge 600 ] && [ $((ticks[round] - ticks[round - 600])) -lt 50 ]; then
            app_waits_in >&2
            fail "no $what, and the application did nothing for 60 s ($(xvfb_describe_display))"
        fi
    done
    fail "no $what within 10 minutes ($(xvfb_describe_display))"
}

# Where the idle application waits, for a failure to say: each thread's stack
# from gdb where it is installed and may attach (root may; the application
# makes itself undumpable, so its own user may not), else each thread's state
# and kernel wait channel, and its kernel stack where readable; then the
# display's windows with their titles.
app_waits_in() {
    local stacks= task
    echo "the application's threads (process $app_pid: $(tr '\0' ' ' <"/proc/$app_pid/cmdline" 2>/dev/null)):"
    if command -v gdb >/dev/null; then
        stacks=$(timeout 60 gdb -nx -batch -p "$app_pid" -ex 'set print frame-arguments none' \
            -ex 'thread apply all bt 30' 2>/dev/null | grep -E '^(Thread |#[0-9])' || true)
    fi
    if [ -n "$stacks" ]; then
        printf '%s\n' "$stacks"
    else
        echo "(no stacks: gdb is missing or may not attach)"
        for task in /proc/"$app_pid"/task/*; do
            echo "thread ${task##*/} $(cat "$task/comm" 2>/dev/null):" \
                "state $(awk '{print $3}' "$task/stat" 2>/dev/null), waits in $(cat "$task/wchan" 2>/dev/null)"
            sed 's/^/    /' "$task/stack" 2>/dev/null || true
        done
    fi
    echo "the display's windows:"
    window_titles | sed 's/^/    /'
}

# The display's windows, one a line with its title.
window_titles() { xwininfo -root -tree 2>/dev/null; }

# grep reads the whole list: with -q it would stop at the first match, and
# xwininfo, still writing a list longer than its buffer, would end on a
# broken pipe, which pipefail makes the answer; the title then seemed missing
# for as long as the list was long, at random.
title_shows() { window_titles | grep -F "\"$1\"" >/dev/null; }

# Waits for a top-level window titled $1 (wait_for_state's bound). The title
# may first show on Qt's unmapped leader window: wait_for_main_window before
# reading the mapped one.
wait_for_title() { wait_for_state "window \"$1\"" title_shows "$1"; }

# The application's main window: the mapped one, titled "Quorvanta" on the
# source page and "NAME — Quorvanta" on a report page. Qt also keeps an
# unmapped 1x1 window of the same title, on which `windowactivate --sync`
# waits in vain.
# Empty, and true, while no such window is mapped: xdotool's search fails
# when it finds none, which would end a script under set -e.
main_window_id() { { xdotool search --onlyvisible --name '^(.* — )?Quorvanta$' 2>/dev/null || true; } | head -n 1; }

# True once the main window is mapped and, under a window manager, framed by
# it (_NET_FRAME_EXTENTS set): before that its place is not yet the one the
# window manager gives it.
main_window_framed() {
    local id
    id=$(main_window_id)
    [ -n "$id" ] || return 1
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || return 0
    xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='
}

# Waits for the main window mapped and framed (wait_for_state's bound), then
# prints its id.
wait_for_main_window() {
    wait_for_state "mapped and framed main window" main_window_framed
    main_window_id
}

# The main window, once mapped and framed, given the keyboard; prints its id.
focus_main_window() {
    local window
    window=$(wait_for_main_window)
    [ -n "$window" ] || fail "no main window"
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    printf '%s\n' "$window"
}

# Waits until COMMAND prints the same for a second in which the application
# stayed nearly idle (it has done what it was doing, such as placing its
# window; an idle Qt application still wakes now and then), then prints that
# output. The bound grows with the application's work as in wait_for_state;
# a COMMAND that fails counts as a change.
#   wait_until_settled COMMAND [ARGS...]
wait_until_settled() {
    local now last= ticks last_ticks since_ticks still=0 idle=0
    last_ticks=$(app_cpu_ticks)
    since_ticks=$last_ticks
    for _ in $(seq 6000); do
        now=$("$@" 2>/dev/null) || now="failed: $?"
        ticks=$(app_cpu_ticks)
        if [ "$now" = "$last" ] && [ $((ticks - since_ticks)) -le 5 ]; then
            still=$((still + 1))
            [ "$still" -ge 10 ] && { printf '%s\n' "$now"; return 0; }
        else
            still=0
            since_ticks=$ticks
        fi
        # Output that moves while the application is idle: the window
        # manager's or the server's work, held to the same 60 s.
        if [ "$ticks" = "$last_ticks" ]; then idle=$((idle + 1)); else idle=0; fi
        [ "$idle" -ge 600 ] && fail "\"$*\" kept changing for 60 s with the application idle (last: $now)"
        kill -0 "$app_pid" 2>/dev/null || fail "the application ended while \"$*\" settled ($(xvfb_describe_display))"
        last=$now
        last_ticks=$ticks
        sleep 0.1
    done
    fail "\"$*\" did not settle within 10 minutes (last: $now)"
}

# Ctrl+Q to the main window, then the application ($app_pid) must end within
# 30 s; its exit status is left in $app_status.
quit_app() {
    # windowactivate fails while the window manager still refuses the focus
    # (a loaded machine): tried again, then said, never a silent exit.
    local tries
    wait_for_main_window >/dev/null
    for tries in $(seq 50); do
        xdotool windowactivate --sync "$(main_window_id)" key --clearmodifiers ctrl+q 2>/dev/null && break
        [ "$tries" = 50 ] && fail "the main window could not be activated for Ctrl+Q"
        sleep 0.2
    done
    for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && fail "Ctrl+Q did not end the application"
    app_status=0
    wait "$app_pid" 2>/dev/null || app_status=$?
    app_pid=
}
