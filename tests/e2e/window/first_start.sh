#!/bin/bash
# The toy's first start on a real X server, driven by real X input:
#   no "my.dat" -> the error box comes first and the main window is not mapped yet;
#   after it is dismissed the window maps: 303 x 362 client area, fixed size, its caption;
#   eleven presses of "ダルイ" bring the first mood line, then "泣く" answers it;
#   a close request (as the close box sends it) plays the ending and shows a closing line;
#   after it the program ends with 0 and "my.dat" holds 0 starts.
#
# Usage: first_start.sh TOY SHOT_FOLDER
# The built toy is copied into a private folder so that its "my.dat" (found beside the
# executable) is the test's own. Screenshots of every step are left in SHOT_FOLDER.
set -euo pipefail

TOY=$1
SHOTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)

. "$HERE/../../support/toy_x.sh"

toy_x_begin

mkdir -p "$SHOTS"
rm -f "$SHOTS"/[0-9]-*.png
cp "$TOY" "$WORK/lumeko2"
[ ! -e "$WORK/my.dat" ] || fail "my.dat exists before the first start"

toy_x_start_server
# A sound device that needs no sound server: the toy's sounds are not under test here.
export WAVEOUT_DRIVER=null
toy_x_run "$WORK/lumeko2"

BOX=$(visible_window "$TOY_TITLE") || fail "no error box at the first start"
sleep 0.5
if xdotool search --onlyvisible --name 'ver1\.0' >/dev/null 2>&1; then
    fail "the main window is mapped while the error box is up"
fi
shot "$BOX" 1-error-box
answer_box "$BOX"

MAIN=$(visible_window "$TOY_CAPTION") || fail "the main window did not map"
INFO=$(xwininfo -id "$MAIN")
echo "$INFO" | grep -q 'Width: 303$' || fail "client width is not 303: $INFO"
echo "$INFO" | grep -q 'Height: 362$' || fail "client height is not 362: $INFO"
HINTS=$(xprop -id "$MAIN" WM_NORMAL_HINTS)
echo "$HINTS" | grep -q 'minimum size: 303 by 362' || fail "no fixed minimum size: $HINTS"
echo "$HINTS" | grep -q 'maximum size: 303 by 362' || fail "no fixed maximum size: $HINTS"
TYPE=$(xprop -id "$MAIN" _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR)
echo "$TYPE" | grep -q '_NET_WM_WINDOW_TYPE_NORMAL' || fail "not a normal window: $TYPE"
echo "$TYPE" | grep -q 'WM_TRANSIENT_FOR(WINDOW)' && fail "a transient window: $TYPE"
sleep 0.5
shot "$MAIN" 2-main-window

# "ダルイ" eleven times: ten heart flashes, then the first mood line.
for i in $(seq 1 11); do
    xdotool mousemove --window "$MAIN" 74 334 click 1
    sleep 0.3
done
BOX=$(visible_window "$TOY_TITLE") || fail "no mood line after eleven presses of the first button"
shot "$BOX" 3-eleventh-press
answer_box "$BOX"

# "泣く" answers the mood with a naku1 flash and its line.
xdotool mousemove --window "$MAIN" 226 334 click 1
BOX=$(visible_window "$TOY_TITLE") || fail "no answer to the second button"
shot root 4-answer-over-window
answer_box "$BOX"

# The credits, from a click on the picture.
xdotool mousemove --window "$MAIN" 150 150 click 1
BOX=$(visible_window "$TOY_TITLE") || fail "no credits after a click on the picture"
shot "$BOX" 5-credits
answer_box "$BOX"

# The close box: the ending zoom, then one of the two closing lines, then "my.dat".
close_window "$MAIN"
BOX=$(visible_window "$TOY_TITLE") || fail "no closing line"
shot root 6-closing-line
[ ! -e "$WORK/my.dat" ] || fail "my.dat was written before the closing line was dismissed"
answer_box "$BOX"

toy_x_expect_exit 0 "after its window closed"

[ -f "$WORK/my.dat" ] || fail "my.dat was not written"
EXPECTED=$(printf '\r\n0\r\n0\r\n0\r\n0\r\n' | od -An -tx1)
ACTUAL=$(od -An -tx1 <"$WORK/my.dat")
[ "$ACTUAL" = "$EXPECTED" ] || fail "my.dat holds $ACTUAL"
echo "1 passed, 0 failed"
