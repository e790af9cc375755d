#!/bin/bash
# The toy's message boxes under a window manager (icewm) on a real X server, driven by real X
# input:
#   the main window and its boxes have the class "lumeko2", "Lumeko2" (WM_CLASS), whose
#   instance the desktop entry's StartupWMClass names, and the boxes
#   the program's name as icon name (WM_ICON_NAME, _NET_WM_ICON_NAME), as the main window has;
#   moved away from where it opened, the main window still gets its boxes over it: each box is
#   transient for it (WM_TRANSIENT_FOR) and its centre lies inside it;
#   a box's text stands with the same margin on its left and its right;
#   a drag across the text marks nothing.
#
# Usage: boxes_under_wm.sh TOY SHOT_FOLDER
set -euo pipefail

TOY=$1
SHOTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../support/toy_x.sh"

toy_x_begin
mkdir -p "$SHOTS"
rm -f "$SHOTS"/wm-*.png
cp "$TOY" "$(dirname "$TOY")"/1.wav "$(dirname "$TOY")"/2.wav "$WORK/"
printf '\r\n0\r\n0\r\n0\r\n0\r\n' >"$WORK/my.dat"
toy_x_start_server
toy_x_start_wm
export WAVEOUT_DRIVER=null
toy_x_run "$WORK/lumeko2"
MAIN=$(toy_x_main_window) || fail "the main window did not show"

text_property() { LC_ALL=C.UTF-8 xprop -id "$1" "$2" | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'; }
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
[ "$(LC_ALL=C.UTF-8 xprop -id "$MAIN" WM_CLASS)" = 'WM_CLASS(STRING) = "lumeko2", "Lumeko2"' ] ||
    fail "the main window's class: $(xprop -id "$MAIN" WM_CLASS)"
[ "$(sed -n 's/^StartupWMClass=//p' "$HERE/../../../packaging/lumeko2.desktop.in")" = lumeko2 ] ||
    fail "the desktop entry's StartupWMClass does not name the instance lumeko2"

# Checks the box $1, of the kind $2, and answers it.
check_box() {
    local box=$1 what=$2 bx by bw bh mx my mw mh
    [ "$(LC_ALL=C.UTF-8 xprop -id "$box" WM_CLASS)" = 'WM_CLASS(STRING) = "lumeko2", "Lumeko2"' ] ||
        fail "$what: the box's class: $(xprop -id "$box" WM_CLASS)"
    local name
    for name in WM_ICON_NAME _NET_WM_ICON_NAME; do
        [ "$(text_property "$box" $name)" = "$TOY_TITLE" ] ||
            fail "$what: the box's $name reads [$(text_property "$box" $name)]"
    done
    [ "$(xprop -id "$box" WM_TRANSIENT_FOR | awk '{ print $NF }')" = "$(printf '0x%x' "$MAIN")" ] ||
        fail "$what: the box is not transient for the main window: $(xprop -id "$box" WM_TRANSIENT_FOR)"
    read -r bx by bw bh < <(geometry "$box")
    read -r mx my mw mh < <(geometry "$MAIN")
    local cx=$((bx + bw / 2)) cy=$((by + bh / 2))
    [ "$cx" -ge "$mx" ] && [ "$cx" -lt $((mx + mw)) ] && [ "$cy" -ge "$my" ] && [ "$cy" -lt $((my + mh)) ] ||
        fail "$what: the box's centre ($cx, $cy) is outside the main window ($mx, $my, $mw x $mh)"

    # The text: the dark pixels above the OK button (the bottom 56 rows).
    sleep 0.3
    xdotool mousemove 1 1
    sleep 0.2
    import -window "$box" "$SHOTS/wm-$what.png" || fail "$what: no screenshot"
    local left width right
    read -r left width < <(convert "$SHOTS/wm-$what.png" -crop "${bw}x$((bh - 56))+0+0" +repage \
        -colorspace Gray -threshold 50% -negate -bordercolor black -border 1 -trim \
        -format '%X %w' info: | awk '{ sub(/^\+/, "", $1); print $1 - 1, $2 }')
    right=$((bw - left - width))
    [ "$width" -gt 50 ] || fail "$what: no text found in the box"
    [ $((left - right)) -le 2 ] && [ $((right - left)) -le 2 ] ||
        fail "$what: the text's margins differ: $left pixels on the left, $right on the right"

    # A drag from the text's first pixel to its last, then the same picture as before.
    xdotool mousemove --window "$box" $((left + 1)) 20 mousedown 1 \
        mousemove --window "$box" $((left + width / 2)) 40 \
        mousemove --window "$box" $((left + width - 1)) 60 mouseup 1
    xdotool mousemove 1 1
    sleep 0.3
    import -window "$box" "$SHOTS/wm-$what-dragged.png" || fail "$what: no screenshot"
    [ "$(compare -metric AE "$SHOTS/wm-$what.png" "$SHOTS/wm-$what-dragged.png" null: 2>&1 || true)" = 0 ] ||
        fail "$what: the drag across the text marked it"
    xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key Return
    window_gone "$TOY_TITLE" || fail "$what: the box did not go away on Return"
}

# Far from where it opened, as a person may put it.
for place in "640 360" "20 20"; do
    read -r x y <<<"$place"
    xdotool windowmove "$MAIN" "$x" "$y"
    sleep 0.5
    xdotool mousemove --window "$MAIN" 150 150 click 1
    BOX=$(visible_window "$TOY_TITLE") || fail "no credits after a click on the picture"
    check_box "$BOX" "credits-at-${x}-${y}"
done

# The first mood line, eleven presses of the first button.
for i in $(seq 1 11); do
    xdotool mousemove --window "$MAIN" 74 334 click 1
    sleep 0.3
done
BOX=$(visible_window "$TOY_TITLE") || fail "no mood line after eleven presses"
check_box "$BOX" mood-line
close_window "$MAIN"
BOX=$(visible_window "$TOY_TITLE") || fail "no closing line"
check_box "$BOX" closing-line
toy_x_expect_exit 0 "after the closing line"
echo "boxes under a window manager: passed"
