#!/bin/bash
# The toy under Wayland (Qt's wayland platform, a private headless Weston): its window comes up
# with the caption, the desktop file name and a fixed size; Qt draws no frame of its own (the
# window's geometry is the program's whole surface: the client area and the program's title
# bar with its close box only); and the client area, in the compositor's own screenshot, is
# pixel for pixel the one the toy shows under X.
#
# Usage: wayland_look.sh TOY SHOT_FOLDER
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
export WAVEOUT_DRIVER=null
TITLE_BAR=24

fresh_record() { printf '\r\n0\r\n0\r\n0\r\n0\r\n' >"$WORK/my.dat"; }
stop_toy() {
    kill "$TOY_PID" 2>/dev/null || true
    wait "$TOY_PID" 2>/dev/null || true
    TOY_PID=""
}

# Under X first: the reference picture of the client area.
fresh_record
toy_x_start_server
trap 'weston_stop; toy_x_cleanup' EXIT
QT_QPA_PLATFORM=xcb toy_x_run "$WORK/lumeko2"
MAIN=$(visible_window "$TOY_CAPTION") || fail "no window under X"
# Inactive, as the headless compositor, which has no keyboard to give, leaves it: no control
# shows the focus.
xdotool windowfocus --sync "$(xwininfo -root | awk '/Window id:/ { print $4 }')"
sleep 0.5
import -window "$MAIN" "$SHOTS/wayland-reference-x.png" || fail "no screenshot under X"
stop_toy
xvfb_stop
unset DISPLAY

# Then under Wayland.
fresh_record
weston_start headless || fail "no compositor: $(weston_log)"
WAYLAND_DEBUG=1 QT_QPA_PLATFORM=wayland "$WORK/lumeko2" >"$WORK/toy.log" 2>&1 &
TOY_PID=$!
GEOMETRY=""
for i in $(seq 1 300); do
    if weston_shot "$WORK/shot.png"; then
        GEOMETRY=$(convert "$WORK/shot.png" -bordercolor "#$WESTON_BACKGROUND" -border 1 \
            -trim -format '%w %h %X %Y' info: 2>/dev/null || true)
        case "$GEOMETRY" in "303 $((362 + TITLE_BAR)) "*) break ;; esac
    fi
    sleep 0.2
done
cp "$WORK/shot.png" "$SHOTS/wayland-weston.png" 2>/dev/null || true
read -r width height left top <<<"$GEOMETRY"
[ "$width x $height" = "303 x $((362 + TITLE_BAR))" ] ||
    fail "the window on the screen is [$GEOMETRY], not 303 x $((362 + TITLE_BAR))"
left=$((${left#+} - 1))
top=$((${top#+} - 1))
convert "$WORK/shot.png" -crop "303x362+$left+$((top + TITLE_BAR))" +repage "$SHOTS/wayland-client.png"
DIFF=$(compare -metric AE "$SHOTS/wayland-reference-x.png" "$SHOTS/wayland-client.png" null: 2>&1 || true)
[ "$DIFF" = 0 ] || fail "the client area differs from the one under X in $DIFF pixels"

# What the toy asked of the compositor.
log_has() { grep -qF -- "$1" "$WORK/toy.log" || fail "the toy never sent $1"; }
log_has "xdg_toplevel@"
log_has ".set_title(\"$TOY_CAPTION\")"
log_has '.set_app_id("lumeko2")'
log_has ".set_min_size(303, $((362 + TITLE_BAR)))"
log_has ".set_max_size(303, $((362 + TITLE_BAR)))"
# A frame of Qt's would lie around the surface's content as margins of the window geometry.
log_has ".set_window_geometry(0, 0, 303, $((362 + TITLE_BAR)))"
stop_toy
echo "wayland look: passed"
