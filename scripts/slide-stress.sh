#!/usr/bin/env bash
# A developer's stress run of the slide back to the source page while the
# scanned folders go away, through the assembled application under openbox
# on a private Xvfb display, as a user did when it crashed: a folder 3,000
# levels deep and a wide one (20,000 empty files) are scanned; the deep one
# is opened about 60 levels down with Down+Return, the wide one moved
# through with Down, End, PgUp, Home; then Ctrl+Shift+Up, and both folders
# are removed with rm -rf around the slide's end. Runs alternate between
#   slide:  rm -rf starts DELAY after Ctrl+Shift+Up, during or after the slide;
#   reopen: rm -rf once the source page shows, the second row's View opens a
#           report of a folder that is gone ("The scanned folder is gone."),
#           Ctrl+Shift+Up, and DELAY later a click on the first row's arrow;
# with DELAY stepping from 0 to 1.5 s over the runs. Each run ends with
# Ctrl+Q; the application must end with 0, and write no sanitizer log and no
# crash report. Meant for the asan build (build-asan: qv_build asan
# quorvanta); it takes about a minute a run, so it is no CTest test.
#
#   scripts/slide-stress.sh [RUNS] [BUILD_DIR]     # defaults: 20, build-asan
#
# The waits are on what shows: a window's title, and the screen (Xvfb's
# memory file) changing and then resting, never a fixed pause; the pauses
# are the DELAYs the runs are about.
set -euo pipefail
runs=${1:-20}
. "$(dirname "$0")/e2e-common.sh" slide-stress "${2:-$(cd "$(dirname "$0")/.." && pwd)/build-asan}"
for tool in openbox xdotool xwininfo xprop python3; do
    command -v "$tool" >/dev/null || fail "the run needs $tool"
done
[ -x "$app" ] || fail "no application at $app (build it: qv_build asan quorvanta)"
case $runs in '' | *[!0-9]* | 0) fail "RUNS must be a positive number, not \"$runs\"" ;; esac

xvfb_start_display
e2e_start_openbox
screen_height=$(xwininfo -root | awk '/Height:/ {print $2}')

# halt_on_error and abort_on_error: the first report ends the process, and a
# report names itself in the exit status. allow_user_segv_handler=0: a SIGSEGV
# is reported with its stack by AddressSanitizer, not taken by the
# application's fatal-signal handler (which would still write its crash
# report). print_suppressions=0: LeakSanitizer writes nothing when it found
# nothing, so any file in $work/asan is a report.
mkdir -p "$work/asan"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:allow_user_segv_handler=0:log_path=$work/asan/asan${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$work/asan/ubsan${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

screen_sum() { cksum <"$QV_XVFB_FBDIR/Xvfb_screen0"; }
alive() {
    # An ended child stays a zombie until waited for; kill -0 still reaches it.
    case $(ps -o stat= -p "$app_pid" 2>/dev/null) in '' | Z*) ;; *) return 0 ;; esac
    local status=0
    wait "$app_pid" 2>/dev/null || status=$?
    app_pid=
    fail "run $run: the application ended with $status ($1)$(sanitizer_reports)"
}
# The sanitizers' logs and the application's crash reports, for fail, each
# with its frames in the application resolved to file and line.
report_files() { ls -d "$work"/asan/* "$XDG_DATA_HOME"/Quorvanta/CrashReports/* 2>/dev/null || true; }
sanitizer_reports() {
    local report
    for report in $(report_files); do
        [ -f "$report" ] || continue
        printf '\n%s:\n%s\n' "$report" "$(cat "$report")"
        resolve_frames "$report"
    done
    return 0
}
# The debug information lies in .dwo files beside the objects, which
# addr2line does not read; gdb does. A frame's address is a return address,
# so the line is the one of the byte before it.
resolve_frames() {
    command -v gdb >/dev/null || return 0
    local offset commands=(-ex "set print asm-demangle on")
    for offset in $(grep -o "${app##*/}(\?+0x[0-9a-f]*" "$1" | sed 's/.*+//' | awk '!seen[$0]++'); do
        commands+=(-ex "info line *($offset - 1)")
    done
    [ ${#commands[@]} -gt 2 ] || return 0
    echo "resolved:"
    gdb -q -batch "${commands[@]}" "$app" 2>/dev/null | sed -n 's/^Line \([0-9]*\) of "\([^"]*\)" starts at address 0x[0-9a-f]* <\(.*\)+[0-9]*> and ends at .*/  \2:\1 in \3/p'
}
# The main window's id into $window_id; a run whose window is gone fails,
# naming why.
find_main_window() {
    window_id=$(main_window_id || true)
    [ -n "$window_id" ] && return 0
    alive "$1"
    fail "run $run: no main window ($1)"
}

# Until the screen differs from SUM (at most 3 s: a key the page took
# without a visible change, or dropped while a move ran), then until it has
# rested for 0.15 s (at most 20 s).
settle_after() {
    local before=$1 now last= same=0
    for _ in $(seq 60); do
        [ "$(screen_sum)" != "$before" ] && break
        alive "$2"
        sleep 0.05
    done
    for _ in $(seq 400); do
        now=$(screen_sum)
        if [ "$now" = "$last" ]; then
            same=$((same + 1))
            [ "$same" -ge 3 ] && return 0
        else
            same=0
        fi
        last=$now
        alive "$2"
        sleep 0.05
    done
}

# Keys to the main window, the pointer off the window (over the page it
# would select what lies under it), then the screen's change and rest.
press() {
    local before
    xdotool mousemove 0 "$((screen_height - 1))"
    before=$(screen_sum)
    find_main_window "before $*"
    xdotool windowactivate --sync "$window_id" key --clearmodifiers "$@"
    settle_after "$before" "after $*"
}

# The main window's title becomes TITLE (at most 60 s).
wait_for_main_title() {
    for _ in $(seq 600); do
        # None yet at a start.
        window_id=$(main_window_id || true)
        [ -n "$window_id" ] && [ "$(xdotool getwindowname "$window_id" 2>/dev/null)" = "$1" ] && return 0
        alive "waiting for the title \"$1\""
        sleep 0.1
    done
    fail "run $run: the main window's title did not become \"$1\" within 60 s"
}

# A click at X (from the client area's right edge) and Y (from its top).
click_from_right() {
    local width before
    find_main_window "before a click"
    width=$(xwininfo -id "$window_id" | awk '/Width:/ {print $2}')
    before=$(screen_sum)
    xdotool mousemove --window "$window_id" "$((width - $1))" "$2" click 1
    settle_after "$before" "after a click at $1 from the right, $2 down"
}

make_folders() {
    python3 - "$1" <<'EOF'
import os, sys
root = sys.argv[1]
os.makedirs(root + "/deep")
os.makedirs(root + "/wide")
# Deeper than PATH_MAX allows to name: each level is made below the last
# one's descriptor.
fd = os.open(root + "/deep", os.O_RDONLY | os.O_DIRECTORY)
for level in range(1, 3001):
    name = "level%04d" % level
    os.mkdir(name, dir_fd=fd)
    inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = inner
os.close(fd)
for index in range(20000):
    open("%s/wide/file%05d" % (root, index), "wb").close()
EOF
}

for run in $(seq "$runs"); do
    scratch=$work/run$run
    mkdir -p "$scratch"
    export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache
    make_folders "$scratch"
    # Milliseconds, 0 to 1500 over the runs.
    delay_ms=$(((run - 1) * 1500 / (runs > 1 ? runs - 1 : 1)))
    delay=$((delay_ms / 1000)).$(printf '%03d' $((delay_ms % 1000)))
    variant=slide opened=
    [ $((run % 2)) -eq 0 ] && variant=reopen

    "$app" "$scratch/deep" >"$work/app.log" 2>&1 &
    app_pid=$!
    wait_for_main_title "deep — Quorvanta"
    settle_after "" "the deep folder's report"
    for _ in $(seq 60); do press Down Return; done

    # A later launch hands the wide folder over.
    "$app" "$scratch/wide" >>"$work/app.log" 2>&1 || fail "run $run: the launch with the wide folder failed"
    wait_for_main_title "wide — Quorvanta"
    settle_after "" "the wide folder's report"
    for keys in Down End Prior Home; do press "$keys"; done

    xdotool mousemove 0 "$((screen_height - 1))"
    find_main_window "before Ctrl+Shift+Up"
    xdotool windowactivate --sync "$window_id" key --clearmodifiers ctrl+shift+Up
    if [ "$variant" = slide ]; then
        sleep "$delay"
        rm -rf "$scratch/deep" "$scratch/wide" &
        remover=$!
        wait_for_main_title "Quorvanta"
        wait "$remover" || fail "run $run: rm -rf failed"
        settle_after "" "the source page after the removal"
    else
        wait_for_main_title "Quorvanta"
        settle_after "" "the source page"
        rm -rf "$scratch/deep" "$scratch/wide"
        settle_after "" "the source page after the removal"
        # The second row's View: the one of the two folders whose row is
        # still there (the first row is "/").
        click_from_right 60 131
        find_main_window "after the click on View"
        title=$(xdotool getwindowname "$window_id")
        case $title in
            "deep — Quorvanta" | "wide — Quorvanta") opened=${title%% *} ;;
            *) opened="nothing (both rows gone)" ;;
        esac
        if [ "$title" != "Quorvanta" ]; then
            press ctrl+shift+Up
            wait_for_main_title "Quorvanta"
        fi
        sleep "$delay"
        # The first row's arrow opens its menu; Escape closes it.
        click_from_right 22 81
        press Escape
    fi
    alive "before Ctrl+Q"
    quit_app
    [ "$app_status" -eq 0 ] || fail "run $run: Ctrl+Q ended the application with $app_status$(sanitizer_reports)"
    [ -z "$(report_files)" ] || fail "run $run: a report was written$(sanitizer_reports)"
    echo "slide-stress: run $run of $runs ($variant, ${delay} s${opened:+, reopened: $opened}): ended with 0, no sanitizer report"
    rm -rf "$scratch"
done
echo "slide-stress: $runs runs, no crash, no sanitizer report"
