#!/bin/bash
# The toy on a machine without any waveform output device, on a real X server: the start-up
# error box comes up with the mixer's message and the title as caption, no main window ever
# maps, and once the box is dismissed the program ends with exit code 1, writing nothing.
#
# Usage: no_device.sh TOY SHOT_FOLDER
set -euo pipefail

TOY=$1
SHOTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)

. "$HERE/../../support/toy_x.sh"

toy_x_begin

mkdir -p "$SHOTS"
rm -f "$SHOTS"/no-device-*.png
cp "$TOY" "$WORK/lumeko2"
printf '\r\n4\r\n0\r\n0\r\n0\r\n' >"$WORK/my.dat" # a greeting would be due: it must not come

toy_x_start_server
export WAVEOUT_DRIVER=none
toy_x_run "$WORK/lumeko2"

BOX=$(visible_window "$TOY_TITLE") || fail "no start-up error box"
sleep 0.3
if xdotool search --onlyvisible --name 'ver1\.0' >/dev/null 2>&1; then
    fail "the main window is mapped"
fi
grep -q "No wave output devices available" "$WORK/toy.log" || fail "the error is not the mixer's"
shot "$BOX" no-device-box
answer_box "$BOX"

toy_x_expect_exit 1 "after the start-up error"
[ "$(od -An -tx1 <"$WORK/my.dat")" = "$(printf '\r\n4\r\n0\r\n0\r\n0\r\n' | od -An -tx1)" ] ||
    fail "my.dat changed"
echo "1 passed, 0 failed"
