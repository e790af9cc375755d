#!/bin/bash
# The toy under Wayland driven by real input: Weston's x11 backend inside a private Xvfb, its
# X window driven with xdotool, which Weston hands to the toy as pointer and keyboard events.
#   a click on the picture brings the credits box, a window of its own that names the main
#   window as its parent (for the compositor to place it), in the program's frame, whose caption
#   is drawn in the main window's face;
#   Return answers it;
#   a click on the title bar's close box starts the closing: the ending zoom reaches the screen
#   frame by frame (the compositor shows every one of its 76 frames), the closing line comes
#   as a box,
#   Return answers it, the toy ends with 0 and has counted its start;
#   neither window ever asks to be minimised or maximised, whatever is clicked on its title
#   bar, and each frame holds one box, the close box, at its right end.
#
# Usage: wayland_input.sh TOY SHOT_FOLDER
set -euo pipefail

TOY=$1
SHOTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../support/toy_x.sh"
. "$HERE/../../support/weston.sh"
toy_x_begin
trap 'weston_stop; toy_x_cleanup' EXIT
mkdir -p "$SHOTS"
cp "$TOY" "$(dirname "$TOY")"/1.wav "$(dirname "$TOY")"/2.wav "$WORK/"
printf '\r\n0\r\n0\r\n0\r\n0\r\n' >"$WORK/my.dat"
export WAVEOUT_DRIVER=null
TITLE_BAR=24
CLOSE_BOX_COLOUR='#D4D0C8'
ACTIVE_COLOUR='#1C3C78'

# The X screen is larger than Weston's window, so that the pointer can leave it: Weston then
# draws no cursor into its output, and takes the pointer's next entry as a real one.
xvfb_start 1100x800x24 || fail "no X server"
trap 'weston_stop; toy_x_cleanup' EXIT
weston_start x11 || fail "no compositor: $(weston_log)"
(
    unset DISPLAY
    WAYLAND_DEBUG=1 QT_QPA_PLATFORM=wayland exec "$WORK/lumeko2"
) >"$WORK/toy.log" 2>&1 &
TOY_PID=$!

# The bounding box of everything on Weston's output but the background, as "W H X Y", with
# the pointer parked outside it.
on_screen() {
    xdotool mousemove 1090 790
    sleep 0.3
    import -window root "$WORK/screen.png" 2>/dev/null || return 1
    convert "$WORK/screen.png" -crop 1024x768+0+0 +repage -bordercolor "#$WESTON_BACKGROUND" \
        -border 1 -trim -format '%w %h %X %Y' info: 2>/dev/null |
        awk '{ sub(/^\+/, "", $3); sub(/^\+/, "", $4); print $1, $2, $3 - 1, $4 - 1 }'
}

# Presses $1 on Weston's window; without a window manager X gives the keys to the window under
# the pointer, and Weston to its focused surface.
press_key() {
    xdotool mousemove 5 5
    sleep 0.2
    xdotool key "$1"
}

# The bounding box of the pixels of colour $1 in the last screenshot, as "W H X Y".
colour_box() {
    convert "$WORK/screen.png" -fill black +opaque "$1" -fill white -opaque "$1" \
        -bordercolor black -border 1 -trim -format '%w %h %X %Y' info: 2>/dev/null |
        awk '{ sub(/^\+/, "", $3); sub(/^\+/, "", $4); print $1, $2, $3 - 1, $4 - 1 }'
}

# Waits until the toy has sent a line matching $1 (extended regular expression), $2 times, for
# up to $3 tenths of a second (default 200).
wait_for_request() {
    local pattern=$1 count=${2:-1} i
    for i in $(seq 1 "${3:-200}"); do
        [ "$(grep -cE -- "$pattern" "$WORK/toy.log" || true)" -ge "$count" ] && return 0
        sleep 0.1
    done
    return 1
}

# The toplevel (xdg_toplevel@N) that got the title $1, the $2-th time it was given.
toplevel_titled() {
    grep -F ".set_title(\"$1\")" "$WORK/toy.log" | sed -n "${2:-1}p" |
        sed 's/.*-> \(xdg_toplevel@[0-9]*\)\.set_title.*/\1/'
}

# The colours along the middle row of a title bar of width $3 at ($1, $2): the close box's
# colour must appear in the rightmost box only.
one_close_box() {
    local left=$1 top=$2 width=$3 row
    row=$(convert "$WORK/screen.png" -crop "${width}x1+$left+$((top + TITLE_BAR / 2))" +repage \
        txt:- | awk -v colour="$CLOSE_BOX_COLOUR" 'index($0, colour) { sub(/,.*/, "", $1); print $1 }')
    [ -n "$row" ] || return 1
    local x
    for x in $row; do
        [ "$x" -ge $((width - TITLE_BAR)) ] || return 1
    done
}

# A loaded machine (a sanitizer build beside other tests) may take long to start the toy.
wait_for_request ".set_title\\(\"$TOY_CAPTION\"\\)" 1 600 || fail "the toy never titled its window"
# The main window: the bounding box of all that is not background, or, where Weston leaves its
# cursor on the output, the title bar in the active colour (the new window has the focus).
main_window() {
    local geometry bar
    geometry=$(on_screen) || return 1
    case "$geometry" in "303 $((362 + TITLE_BAR)) "*) echo "$geometry"; return 0 ;; esac
    bar=$(colour_box "$ACTIVE_COLOUR")
    case "$bar" in "303 $TITLE_BAR "*) echo "303 $((362 + TITLE_BAR)) ${bar#303 $TITLE_BAR }"; return 0 ;; esac
    return 1
}
read -r width height left top < <(
    for i in $(seq 1 50); do
        main_window && exit 0
        sleep 0.2
    done
    echo "none"
) || true
cp "$WORK/screen.png" "$SHOTS/wayland-input-0-last.png" 2>/dev/null || true
[ "${width:-}" = 303 ] || fail "the main window did not come up as 303 x $((362 + TITLE_BAR))"
cp "$WORK/screen.png" "$SHOTS/wayland-input-1-main.png"
MAIN=$(toplevel_titled "$TOY_CAPTION")
[ -n "$MAIN" ] || fail "no toplevel with the caption"
one_close_box "$left" "$top" "$width" || fail "the main window's frame is not one close box"

# Qt's own frame had minimise and maximise left of the close box: clicks along the title bar
# ask for neither (a press there only starts a move).
for dx in 40 60 80 100 150; do
    xdotool mousemove $((left + width - dx)) $((top + TITLE_BAR / 2)) click 1
    sleep 0.2
done

# The credits.
xdotool mousemove $((left + 150)) $((top + TITLE_BAR + 150)) click 1
wait_for_request "-> $MAIN\\.set_parent|-> xdg_toplevel@[0-9]+\\.set_parent\\($MAIN\\)" ||
    fail "no box with the main window as its parent"
wait_for_request "\\.set_title\\(\"$TOY_TITLE\"\\)" || fail "no box titled $TOY_TITLE"
BOX=$(toplevel_titled "$TOY_TITLE" 1)
grep -qE -- "-> $BOX\\.set_parent\\($MAIN\\)" "$WORK/toy.log" || fail "$BOX is not a child of $MAIN"
sleep 0.5
on_screen >/dev/null
cp "$WORK/screen.png" "$SHOTS/wayland-input-2-credits.png"
# Wherever the compositor put it, the box has the focus: its title bar is the one in the
# active colour, and holds one box, the close box.
read -r bw bh bl bt < <(colour_box "$ACTIVE_COLOUR")
[ "${bh:-0}" = "$TITLE_BAR" ] || fail "no active title bar on the box ($bw x $bh)"
one_close_box "$bl" "$bt" "$bw" || fail "the box's frame is not one close box"
# Both captions begin with the same letters "Ｌｕｍｅｋｏ", drawn in one face: the letters'
# cores (the nearly white pixels) of the first 42 pixels of text match, both bars active.
caption_letters() {
    convert "$1" -crop "42x$TITLE_BAR+$(($2 + 6))+$3" +repage -colorspace Gray -threshold 88% \
        "$SHOTS/wayland-input-caption-$4.png"
}
caption_letters "$SHOTS/wayland-input-1-main.png" "$left" "$top" main
caption_letters "$WORK/screen.png" "$bl" "$bt" box
LETTERS=$(compare -metric AE "$SHOTS/wayland-input-caption-main.png" "$SHOTS/wayland-input-caption-box.png" null: 2>&1 || true)
[ "$(convert "$SHOTS/wayland-input-caption-box.png" -format '%[fx:int(mean*w*h)]' info:)" -gt 20 ] ||
    fail "no caption letters on the box's title bar"
[ "${LETTERS%% *}" -le 4 ] || fail "the box's caption is drawn in another face ($LETTERS pixels differ)"
press_key Return
wait_for_request "-> $BOX\\.destroy\\(\\)" || fail "the credits box did not go away on Return"

# The close box: the ending zoom, then the closing line.
sleep 0.3
xdotool mousemove $((left + width - TITLE_BAR / 2)) $((top + TITLE_BAR / 2)) click 1
wait_for_request "\\.set_title\\(\"$TOY_TITLE\"\\)" 2 || fail "no closing line after the close box"
LINE=$(toplevel_titled "$TOY_TITLE" 2)
grep -qE -- "-> $LINE\\.set_parent\\($MAIN\\)" "$WORK/toy.log" || fail "the closing line is not a child of the main window"
# The zoom lies between the credits box's end and the closing line's surface.
# Wayland reuses the ids of destroyed objects (the closing line may get the credits box's): the
# main window's are the first of theirs, the closing line's the last.
MAIN_XDG=$(grep -F -- "get_toplevel(new id $MAIN)" "$WORK/toy.log" | head -1 | sed 's/.*-> \(xdg_surface@[0-9]*\)\..*/\1/')
MAIN_SURFACE=$(grep -F -- "get_xdg_surface(new id $MAIN_XDG," "$WORK/toy.log" | head -1 | sed 's/.*, wl_surface@\([0-9]*\)).*/\1/')
LINE_XDG=$(grep -F -- "get_toplevel(new id $LINE)" "$WORK/toy.log" | tail -1 | sed 's/.*-> \(xdg_surface@[0-9]*\)\..*/\1/')
[ -n "$MAIN_SURFACE" ] && [ -n "$LINE_XDG" ] || fail "the surfaces are not in the log"
read -r shown commits < <(
    sed -n "/-> $BOX\\.destroy()/,/get_xdg_surface(new id $LINE_XDG,/p" "$WORK/toy.log" |
        awk -v S="$MAIN_SURFACE" -f "$HERE/../../support/wayland_frames.awk")
[ "$shown" -ge 76 ] || fail "the compositor showed $shown frames of the zoom ($commits commits)"
sleep 0.5
import -window root "$SHOTS/wayland-input-3-closing-line.png" 2>/dev/null || true
press_key Return
toy_x_expect_exit 0 "after the closing line was answered"
[ "$(od -An -tx1 <"$WORK/my.dat")" = "$(printf '\r\n1\r\n0\r\n0\r\n0\r\n' | od -An -tx1)" ] ||
    fail "the record does not hold the counted start"

if grep -qE -- '\.set_(minimized|maximized)\(' "$WORK/toy.log"; then
    fail "a window asked to be minimised or maximised"
fi
echo "wayland input: passed"
