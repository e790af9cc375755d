#!/bin/bash
# The toy started beside FIFOs named "1.wav" and "my.dat", on a real X server: nothing ever
# writes to them, and the start must not wait on them. The record's error box comes up (its
# text, "my.dat is not a regular file", is in the shot), the main window maps once it is
# dismissed, and the close writes the record as a plain file in the FIFO's place; the program
# ends with 0.
#
# Usage: fifo_files.sh TOY SHOT_FOLDER
set -euo pipefail

TOY=$1
SHOTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)

. "$HERE/../../support/toy_x.sh"

toy_x_begin

mkdir -p "$SHOTS"
rm -f "$SHOTS"/fifo-*.png
cp "$TOY" "$WORK/lumeko2"
mkfifo "$WORK/1.wav" "$WORK/my.dat"

toy_x_start_server
export WAVEOUT_DRIVER=null
toy_x_run "$WORK/lumeko2"

BOX=$(visible_window "$TOY_TITLE") || fail "no error box: the start waits on a FIFO"
shot "$BOX" fifo-error-box
answer_box "$BOX"

MAIN=$(visible_window "$TOY_CAPTION") || fail "the main window did not map"
shot "$MAIN" fifo-main-window
close_window "$MAIN"
BOX=$(visible_window "$TOY_TITLE") || fail "no closing line"
answer_box "$BOX"

toy_x_expect_exit 0 "after its window closed"
[ -f "$WORK/my.dat" ] || fail "my.dat is not a plain file after the close"
EXPECTED=$(printf '\r\n0\r\n0\r\n0\r\n0\r\n' | od -An -tx1)
ACTUAL=$(od -An -tx1 <"$WORK/my.dat")
[ "$ACTUAL" = "$EXPECTED" ] || fail "my.dat holds $ACTUAL"
echo "1 passed, 0 failed"
