#!/usr/bin/env bash
# The end-to-end checks' wait for a window title, held against a window list
# far longer than a pipe's buffer with the title near its top, as a display
# with a window manager and a few windows gives it: the title is found every
# time, under the checks' own pipefail. (A grep that stopped at the first
# match left the lister on a broken pipe, which pipefail made the answer: the
# title seemed missing, at random, for as long as the list was long.)
set -euo pipefail
fail() { echo "title-shows: $*" >&2; exit 1; }
. "$(dirname "$0")/xvfb-session.sh"

window_titles() {
    echo '     0x200006 "good — Quorvanta": ("quorvanta" "quorvanta")  1280x800+0+0  +0+0'
    local line
    for line in $(seq 20000); do echo "        0x$line (has no name): ()  1x1+0+0  +0+0"; done
}
for round in $(seq 20); do
    title_shows "good — Quorvanta" || fail "the title near the top of a long list was missed in round $round"
done
! title_shows "other — Quorvanta" || fail "a title not in the list was found"
echo "title-shows: found in 20 of 20 rounds"
