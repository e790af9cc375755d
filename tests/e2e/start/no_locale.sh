#!/bin/bash
# The toy started with no locale (LANG, LC_ALL, LC_CTYPE unset, as under cron, in a container or
# a bare SSH session), and with LC_ALL=C, on a real X server: the old-style titles (WM_NAME)
# come in an encoding X tools decode to the Japanese text, as does the new-style one; the icon
# names, old and new, are the program's name for task bars; xdotool run in the same locale
# finds the window by its caption; and the toolkit has nothing to complain about.
#
# Usage: no_locale.sh TOY
set -euo pipefail
# A sanitizer build reports its leak suppressions at exit; the checks below want silence.
export LSAN_OPTIONS="print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

TOY=$1
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../support/toy_x.sh"
toy_x_begin
cp "$TOY" "$(dirname "$TOY")"/1.wav "$(dirname "$TOY")"/2.wav "$WORK/"
toy_x_start_server
export WAVEOUT_DRIVER=null

# Reads property $2 of window $1 as a UTF-8 locale decodes it: the value alone, quotes dropped.
text_property() {
    LC_ALL=C.UTF-8 xprop -id "$1" "$2" | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'
}
property_type() {
    LC_ALL=C.UTF-8 xprop -id "$1" "$2" | sed -n 's/^[^(]*(\([A-Z_0-9]*\)).*/\1/p'
}

for settings in "-u LANG -u LC_ALL -u LC_CTYPE" "-u LANG -u LC_CTYPE LC_ALL=C"; do
    printf '\r\n0\r\n0\r\n0\r\n0\r\n' >"$WORK/my.dat"
    # shellcheck disable=SC2086
    env $settings "$WORK/lumeko2" >"$WORK/toy.log" 2>&1 &
    TOY_PID=$!
    MAIN=$(visible_window "$TOY_CAPTION") || fail "$settings: the main window did not show"

    for name in WM_NAME _NET_WM_NAME; do
        [ "$(text_property "$MAIN" $name)" = "$TOY_CAPTION" ] ||
            fail "$settings: $name reads [$(text_property "$MAIN" $name)]"
    done
    # Latin-1 STRING cannot hold this text: an old-style title of that type is mislabelled.
    [ "$(property_type "$MAIN" WM_NAME)" != STRING ] || fail "$settings: WM_NAME is a STRING"
    for name in WM_ICON_NAME _NET_WM_ICON_NAME; do
        [ "$(text_property "$MAIN" $name)" = "$TOY_TITLE" ] ||
            fail "$settings: $name reads [$(text_property "$MAIN" $name)]"
    done
    # shellcheck disable=SC2086
    FOUND=$(env $settings xdotool search --name 'Ｌｕｍｅｋｏ ver1\.0' | head -1)
    [ "$FOUND" = "$MAIN" ] || fail "$settings: xdotool found [$FOUND], not the main window"

    close_window "$MAIN"
    BOX=$(visible_window "$TOY_TITLE") || fail "$settings: no closing line"
    [ "$(property_type "$BOX" WM_NAME)" != STRING ] || fail "$settings: the box's WM_NAME is a STRING"
    answer_box "$BOX"
    toy_x_expect_exit 0 "after its window closed"
    [ ! -s "$WORK/toy.log" ] || fail "$settings: the toy wrote: $(cat "$WORK/toy.log")"
    [ "$(od -An -tx1 <"$WORK/my.dat")" = "$(printf '\r\n1\r\n0\r\n0\r\n0\r\n' | od -An -tx1)" ] ||
        fail "$settings: the record was not written"
done
echo "no locale: passed"
