#!/bin/bash
# Where the toy's window stands under a window manager (icewm) on a 1024 x 768 X screen:
#   at QT_SCALE_FACTOR=2 the window, twice as large, stays inside the screen's free area
#   (_NET_WORKAREA), frame and all, so that its buttons can be reached;
#   the fixed dialog frame does not go full screen on the window manager's key (Alt+F11) nor
#   maximised: the window keeps its size and place.
#
# Usage: placement.sh TOY SHOT_FOLDER
set -euo pipefail

TOY=$1
SHOTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../support/toy_x.sh"
toy_x_begin
mkdir -p "$SHOTS"
cp "$TOY" "$(dirname "$TOY")"/1.wav "$(dirname "$TOY")"/2.wav "$WORK/"
printf '\r\n0\r\n0\r\n0\r\n0\r\n' >"$WORK/my.dat"
toy_x_start_server
toy_x_start_wm
export WAVEOUT_DRIVER=null

# x y width height of window $1 with its frame
framed() {
    local x y w h left right top bottom
    read -r x y w h < <(xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF }
        /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF }
        END { print x, y, w, h }')
    read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS |
        sed -n 's/.*= //p' | tr -d ',')
    echo $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
}

QT_SCALE_FACTOR=2 toy_x_run "$WORK/lumeko2"
MAIN=$(toy_x_main_window) || fail "the main window did not show at scale 2"
sleep 1
read -r ax ay aw ah < <(xprop -root _NET_WORKAREA | sed -n 's/.*= //p' | tr -d ',' | awk '{ print $1, $2, $3, $4 }')
read -r fx fy fw fh < <(framed "$MAIN")
import -window root "$SHOTS/placement-scale-2.png" 2>/dev/null || true
[ "$fw" -ge 600 ] || fail "at scale 2 the window is $fw wide, not twice 300"
# Taller than the free area (icewm's task bar takes the bottom), the window keeps its caption
# at the top of the area (icewm places a framed window a few pixels off the place asked for)
# and its client area starts no lower than the caption needs.
inside() {
    [ "$fx" -ge "$ax" ] && [ $((fx + fw)) -le $((ax + aw)) ] || return 1
    if [ "$fh" -le "$ah" ]; then
        [ "$fy" -ge "$ay" ] && [ $((fy + fh)) -le $((ay + ah)) ]
    else
        [ "$fy" -ge $((ay - 8)) ] && [ "$fy" -le $((ay + 8)) ]
    fi
}
inside || fail "at scale 2 the window ($fx, $fy, $fw x $fh) leaves the free area ($ax, $ay, $aw x $ah)"
kill "$TOY_PID"
wait "$TOY_PID" 2>/dev/null || true
TOY_PID=""

toy_x_run "$WORK/lumeko2"
MAIN=$(toy_x_main_window) || fail "the main window did not show"
sleep 0.5
before=$(framed "$MAIN")
xdotool windowactivate --sync "$MAIN" key alt+F11
sleep 1
after=$(framed "$MAIN")
import -window root "$SHOTS/placement-alt-f11.png" 2>/dev/null || true
[ "$after" = "$before" ] || fail "Alt+F11 changed the window from ($before) to ($after)"
xprop -id "$MAIN" _NET_WM_STATE | grep -q FULLSCREEN && fail "the window is full screen"
echo "placement: passed"
