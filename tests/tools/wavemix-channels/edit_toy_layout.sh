#!/bin/bash
# wavemix-channels on a copy of the toy's layout, on a real X server with real keys: Tab four
# times, Space and Return tick channel 4 and store Channels = 31 (from the toy's 15), with no
# other byte of the file changed; Space and then Escape or the close box change nothing at all;
# Return on the focused Cancel cancels, and OK wears the default frame until Cancel has the
# focus.
#
# Usage: edit_toy_layout.sh TOOL TOY_LAYOUT SHOT_FOLDER
set -euo pipefail

TOOL=$1
TOY_LAYOUT=$2
SHOTS=$3
HERE=$(cd "$(dirname "$0")" && pwd)

. "$HERE/../../support/toy_x.sh"

TITLE='Channels – WaveMix1'

toy_x_begin
mkdir -p "$SHOTS"
rm -f "$SHOTS"/channels-*.png

LAYOUT="$WORK/Unit1.layout"
cp "$TOY_LAYOUT" "$LAYOUT"
[ "$(grep -c '^Channels = ' "$LAYOUT")" -eq 1 ] || fail "the toy's layout has not one Channels line"
grep -qx 'Channels = 15' "$LAYOUT" || fail "the toy's Channels is not 15"
sed 's/^Channels = 15$/Channels = 31/' "$TOY_LAYOUT" >"$WORK/expected.layout"

toy_x_start_server

# Runs the tool on the copy, waits for its dialog, takes its picture as channels-$1 and types
# the keys that follow into it; the word "close" stands for the close box, "shot:NAME" for a
# picture channels-NAME.
edit_with_keys() {
    "$TOOL" "$LAYOUT" >"$WORK/tool.log" 2>&1 &
    TOY_PID=$!
    local dialog
    dialog=$(visible_window "$TITLE") || fail "no dialog \"$TITLE\""
    # Without a window manager the keys go to the window under the pointer.
    xdotool mousemove --window "$dialog" 2 2
    sleep 0.3
    shot "$dialog" "channels-$1"
    shift
    local key
    for key in "$@"; do
        if [ "$key" = close ]; then
            close_window "$dialog"
        elif [ "${key#shot:}" != "$key" ]; then
            sleep 0.3
            shot "$dialog" "channels-${key#shot:}"
        else
            xdotool key "$key"
        fi
        sleep 0.05
    done
    toy_x_expect_exit 0 "after the dialog was answered"
    window_gone "$TITLE" || fail "the dialog stayed"
}

edit_with_keys ok Tab Tab Tab Tab space Return
cmp "$LAYOUT" "$WORK/expected.layout" || {
    diff "$TOY_LAYOUT" "$LAYOUT" >&2 || true
    fail "OK did not store exactly Channels = 31"
}
! grep -q '^wavemix-channels:' "$WORK/tool.log" || fail "the tool reported an error"

edit_with_keys cancel space Escape
cmp "$LAYOUT" "$WORK/expected.layout" || fail "Escape changed the layout"
edit_with_keys close space close
cmp "$LAYOUT" "$WORK/expected.layout" || fail "the close box changed the layout"

# Channel 7 ticked, then Return on Cancel.
edit_with_keys return-on-cancel Tab Tab Tab Tab Tab Tab Tab space Tab Tab shot:cancel-focused Return
cmp "$LAYOUT" "$WORK/expected.layout" || fail "Return on Cancel changed the layout"
# OK (229, 12, 75 x 25) looks other once Cancel has the focus: it no longer wears the default
# frame, and nothing else about it changed.
ok_button() { convert "$SHOTS/channels-$1.png" -crop 75x25+229+12 +repage "$WORK/ok-$1.png"; }
ok_button return-on-cancel && ok_button cancel-focused || fail "no pictures of OK"
[ "$(compare -metric AE "$WORK/ok-return-on-cancel.png" "$WORK/ok-cancel-focused.png" null: 2>&1 || true)" != 0 ] ||
    fail "OK looks the same whether Return presses it or not"
rm -f "$WORK"/ok-*.png
[ "$(ls -A "$WORK" | sort | tr '\n' ' ')" = "Unit1.layout expected.layout tool.log " ] ||
    fail "files left beside the layout: $(ls -A "$WORK")"
echo "4 passed, 0 failed"
