#!/bin/bash
# The toy whose main window the X server destroys under it, as a crashed window manager or an
# ended session does (xdotool windowclose): the toy ends with exit code 0 and keeps the record
# as a close would, without a word on standard error. Then a start and a close as cron, a
# container or su start the toy, with no XDG_RUNTIME_DIR: nothing on standard error either.
#
# Usage: window_destroyed.sh TOY SHOT_FOLDER
set -euo pipefail

TOY=$1
SHOTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../support/toy_x.sh"

toy_x_begin
mkdir -p "$SHOTS"
cp "$TOY" "$(dirname "$TOY")"/1.wav "$(dirname "$TOY")"/2.wav "$WORK/"
printf 'memo\r\n6\r\n1\r\n2\r\n3\r\n' >"$WORK/my.dat"
toy_x_start_server
toy_x_start_wm
export WAVEOUT_DRIVER=null

toy_x_run "$WORK/lumeko2"
MAIN=$(toy_x_main_window) || fail "the main window did not show"
xdotool windowclose "$MAIN"
toy_x_expect_exit 0 "after the X server destroyed its window"
[ "$(cat "$WORK/my.dat")" = "$(printf 'memo\r\n7\r\n1\r\n2\r\n3\r')" ] ||
    fail "the record after the window was destroyed: $(od -c "$WORK/my.dat" | head -3)"
[ ! -s "$WORK/toy.log" ] || fail "the toy wrote on standard error: $(cat "$WORK/toy.log")"

toy_x_run env -u XDG_RUNTIME_DIR "$WORK/lumeko2"
MAIN=$(toy_x_main_window) || fail "the main window did not show without XDG_RUNTIME_DIR"
close_window "$MAIN"
BOX=$(visible_window "$TOY_TITLE") || fail "no closing line"
answer_box "$BOX"
toy_x_expect_exit 0 "after its window closed"
[ "$(sed -n 2p "$WORK/my.dat")" = "$(printf '8\r')" ] || fail "the second run was not counted"
[ ! -s "$WORK/toy.log" ] || fail "a start without XDG_RUNTIME_DIR wrote: $(cat "$WORK/toy.log")"
echo "window destroyed: passed"
