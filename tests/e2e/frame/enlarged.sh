#!/bin/bash
# The toy's window made larger from outside, as a window manager does it (fullscreen, tiling,
# `xdotool windowsize`), on a real X server: the laid-out client area looks exactly as before,
# everything beyond it is plain background (none of the picture stores shows), and the
# picture and the buttons still answer where they were.
#
# Usage: enlarged.sh TOY SHOT_FOLDER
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
export WAVEOUT_DRIVER=null
toy_x_run "$WORK/lumeko2"
MAIN=$(visible_window "$TOY_CAPTION") || fail "the main window did not show"
# Every picture with the window active (no window manager hands out the focus here): the
# focused button shows the focus in each alike.
xdotool windowfocus --sync "$MAIN"
sleep 0.5
import -window "$MAIN" "$WORK/before.png" || fail "no screenshot"

colours() { convert "$1" -format %k info:; }

for size in "900 600" "1024 768" "320 400"; do
    read -r width height <<<"$size"
    xdotool windowsize "$MAIN" "$width" "$height"
    for i in $(seq 1 50); do
        xwininfo -id "$MAIN" | grep -q "Width: $width\$" && break
        sleep 0.1
    done
    xwininfo -id "$MAIN" | grep -q "Width: $width\$" || fail "the window did not become $width wide"
    xdotool windowfocus --sync "$MAIN"
    sleep 0.5
    SHOT="$SHOTS/enlarged-${width}x${height}.png"
    import -window "$MAIN" "$SHOT" || fail "no screenshot at $size"
    convert "$SHOT" -crop 303x362+0+0 +repage "$WORK/client.png"
    DIFF=$(compare -metric AE "$WORK/before.png" "$WORK/client.png" null: 2>&1 || true)
    [ "$DIFF" = 0 ] || fail "at $size the client area differs from before in $DIFF pixels"
    # Right of the client area and below it: one colour only, the window's background.
    convert "$SHOT" -crop "$((width - 303))x${height}+303+0" +repage "$WORK/right.png"
    [ "$(colours "$WORK/right.png")" = 1 ] || fail "at $size something shows right of the client area"
    convert "$SHOT" -crop "303x$((height - 362))+0+362" +repage "$WORK/below.png"
    [ "$(colours "$WORK/below.png")" = 1 ] || fail "at $size something shows below the client area"

    # The picture still answers where it was.
    xdotool mousemove --window "$MAIN" 150 150 click 1
    BOX=$(visible_window "$TOY_TITLE") || fail "at $size a click on the picture showed no credits"
    answer_box "$BOX"
done

# The first button, eleven times, brings its mood line: the buttons stayed where they were.
for i in $(seq 1 11); do
    xdotool mousemove --window "$MAIN" 74 334 click 1
    sleep 0.3
done
BOX=$(visible_window "$TOY_TITLE") || fail "no mood line after eleven presses"
answer_box "$BOX"
echo "enlarged window: passed"
