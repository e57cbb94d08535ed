#!/usr/bin/env bash
# End to end on a private Xvfb display: the built application starts with the
# source page (the machine's volumes, "/" first), a second launch hands it a
# fixture folder, which it scans and then slides to the folder's chart. The X
# screen is captured at both moments into build/screenshots/.
#
#   scripts/e2e-xvfb.sh [BUILD_DIR]
set -euo pipefail
. "$(dirname "$0")/e2e-common.sh" e2e "${1:-}"

# A small folder tree of known sizes.
fixture=$work/fixture
for dir in photos music documents archive; do mkdir -p "$fixture/$dir/inner"; done
head -c 3000000 /dev/zero >"$fixture/photos/holiday.raw"
head -c 1200000 /dev/zero >"$fixture/photos/inner/cat.jpg"
head -c 2000000 /dev/zero >"$fixture/music/album.flac"
head -c 800000 /dev/zero >"$fixture/documents/report.pdf"
head -c 400000 /dev/zero >"$fixture/documents/inner/notes.txt"
head -c 1500000 /dev/zero >"$fixture/archive/old.tar"

# A display number nobody uses, with its own XDG folders.
xvfb_session_start

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for_title "Quorvanta"
sleep 1 # the volumes' summaries arrive
"$shot" "$out/xvfb_source_page.png" || fail "cannot capture the screen"

# The second launch hands the folder over and ends with 0.
"$app" "$fixture" >>"$work/app.log" 2>&1 || fail "the second launch failed"
wait_for_title "fixture — Quorvanta"
sleep 0.6 # the slide and the chart's blossom
"$shot" "$out/xvfb_report_page.png" || fail "cannot capture the screen"
kill -0 "$app_pid" || fail "the application ended"
echo "e2e: the folder was scanned and its chart shown; screens in $out/xvfb_*.png"
