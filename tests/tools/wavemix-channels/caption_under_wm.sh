#!/bin/bash
# The dialog's caption "Channels – WaveMix1" under a window manager (icewm, on a real X server)
# is shown whole: the caption of a component named one letter shorter ("Channels – WaveMix")
# is drawn narrower by about that letter. A caption cut to fit ("Channels – Wav…") would be
# drawn the same width for both. The dialog carries the tool's window icon (_NET_WM_ICON).
#
# Usage: caption_under_wm.sh TOOL TOY_LAYOUT SHOT_FOLDER
set -euo pipefail

TOOL=$1
TOY_LAYOUT=$2
SHOTS=$3
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../support/toy_x.sh"

toy_x_begin
mkdir -p "$SHOTS"
toy_x_start_server
toy_x_start_wm

# The width of the caption's text for a component named $1, from the frame's title bar: the
# dark pixels between the frame's buttons, in the rows above the client area.
caption_width() {
    local name=$1 layout="$WORK/$1.layout"
    sed "s/^\\[WaveMix1 : TWaveMix\\]\$/[$name : TWaveMix]/" "$TOY_LAYOUT" >"$layout"
    "$TOOL" "$layout" >"$WORK/tool.log" 2>&1 &
    TOY_PID=$!
    local dialog left top width
    dialog=$(visible_window "Channels – $name") || fail "no dialog for $name"
    sleep 0.5
    xprop -id "$dialog" _NET_WM_ICON >"$WORK/icon-$name.txt" 2>&1 || true
    eval "$(xwininfo -id "$dialog" | awk '/Absolute upper-left X/ { print "left=" $NF }
        /Absolute upper-left Y/ { print "top=" $NF } /Width:/ { print "width=" $NF }')"
    import -window root "$SHOTS/caption-$name.png" 2>/dev/null || fail "no screenshot"
    # The buttons sit in the first and the last 48 pixels of the bar.
    convert "$SHOTS/caption-$name.png" -crop "$((width - 96))x16+$((left + 48))+$((top - 18))" +repage \
        -colorspace Gray -threshold 40% -negate -bordercolor black -border 1 -trim \
        -format '%w' info: 2>/dev/null || echo 0
    # The window manager gave the new dialog the focus.
    xdotool windowactivate --sync "$dialog" key Escape 2>/dev/null || xdotool key Escape
    toy_x_expect_exit 0 "after Escape"
}

whole=$(caption_width WaveMix1)
shorter=$(caption_width WaveMix)
[ "$whole" -gt 100 ] || fail "no caption found in the title bar ($whole pixels)"
[ $((whole - shorter)) -ge 4 ] ||
    fail "the caption is cut: $whole pixels for WaveMix1, $shorter for WaveMix"
grep -q '^_NET_WM_ICON(CARDINAL) = .*Icon (' <(tr -d '\n' <"$WORK/icon-WaveMix1.txt") ||
    fail "the dialog has no window icon: $(head -c 200 "$WORK/icon-WaveMix1.txt")"
echo "caption under a window manager: passed ($whole and $shorter pixels)"
