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
SUPPORT="$HERE/../support"

. "$SUPPORT/xvfb.sh"

WORK=$(mktemp -d)
TOY_PID=""
cleanup() {
    if [ -n "$TOY_PID" ] && kill -0 "$TOY_PID" 2>/dev/null; then
        kill "$TOY_PID" 2>/dev/null || true
        wait "$TOY_PID" 2>/dev/null || true
    fi
    xvfb_stop
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -f "$WORK/toy.log" ]; then
        echo "--- toy output:" >&2
        cat "$WORK/toy.log" >&2
    fi
    exit 1
}

CAPTION='Ｌｕｍｅｋｏ ver1.0          byﾎﾟﾙﾃｨｶ'
TITLE='Ｌｕｍｅｋｏ２'

# The id of the visible window whose name is exactly $1, waiting up to 20 s for it.
visible_window() {
    local name=$1 id i
    for i in $(seq 1 200); do
        for id in $(xdotool search --onlyvisible --name . 2>/dev/null || true); do
            if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$name" ]; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

# Succeeds once no visible window is named exactly $1 (up to 20 s).
window_gone() {
    local name=$1 id i seen
    for i in $(seq 1 200); do
        seen=no
        for id in $(xdotool search --onlyvisible --name . 2>/dev/null || true); do
            if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$name" ]; then
                seen=yes
            fi
        done
        [ "$seen" = no ] && return 0
        sleep 0.1
    done
    return 1
}

# Presses Return in the box: keyboard input goes to the window under the pointer when no
# window manager hands out the focus.
answer_box() {
    local box=$1
    xdotool mousemove --window "$box" 20 20
    sleep 0.2
    xdotool key Return
    window_gone "$TITLE" || fail "the box did not go away"
}

shot() {
    import -window "$1" "$SHOTS/$2.png" 2>/dev/null || true
}

mkdir -p "$SHOTS"
rm -f "$SHOTS"/[0-9]-*.png
cp "$TOY" "$WORK/lumeko2"
[ ! -e "$WORK/my.dat" ] || fail "my.dat exists before the first start"

xvfb_start || fail "no X server"
# A sound device that needs no sound server: the toy's sounds are not under test here.
export WAVEOUT_DRIVER=null
"$WORK/lumeko2" >"$WORK/toy.log" 2>&1 &
TOY_PID=$!

BOX=$(visible_window "$TITLE") || fail "no error box at the first start"
sleep 0.5
if xdotool search --onlyvisible --name 'ver1\.0' >/dev/null 2>&1; then
    fail "the main window is mapped while the error box is up"
fi
shot "$BOX" 1-error-box
answer_box "$BOX"

MAIN=$(visible_window "$CAPTION") || fail "the main window did not map"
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
BOX=$(visible_window "$TITLE") || fail "no mood line after eleven presses of the first button"
shot "$BOX" 3-eleventh-press
answer_box "$BOX"

# "泣く" answers the mood with a naku1 flash and its line.
xdotool mousemove --window "$MAIN" 226 334 click 1
BOX=$(visible_window "$TITLE") || fail "no answer to the second button"
shot root 4-answer-over-window
answer_box "$BOX"

# The credits, from a click on the picture.
xdotool mousemove --window "$MAIN" 150 150 click 1
BOX=$(visible_window "$TITLE") || fail "no credits after a click on the picture"
shot "$BOX" 5-credits
answer_box "$BOX"

# The close box: the ending zoom, then one of the two closing lines, then "my.dat".
/usr/bin/python3 "$SUPPORT/x11_close.py" "$MAIN" || fail "the close request could not be sent"
BOX=$(visible_window "$TITLE") || fail "no closing line"
shot root 6-closing-line
[ ! -e "$WORK/my.dat" ] || fail "my.dat was written before the closing line was dismissed"
answer_box "$BOX"

for i in $(seq 1 100); do
    kill -0 "$TOY_PID" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$TOY_PID" 2>/dev/null; then
    fail "the toy did not end after its window closed"
fi
set +e
wait "$TOY_PID"
STATUS=$?
set -e
TOY_PID=""
[ "$STATUS" -eq 0 ] || fail "the toy ended with exit code $STATUS"

[ -f "$WORK/my.dat" ] || fail "my.dat was not written"
EXPECTED=$(printf '\r\n0\r\n0\r\n0\r\n0\r\n' | od -An -tx1)
ACTUAL=$(od -An -tx1 <"$WORK/my.dat")
[ "$ACTUAL" = "$EXPECTED" ] || fail "my.dat holds $ACTUAL"
echo "1 passed, 0 failed"
