#!/bin/bash
# The window menu and the keys of the program's own frame under Wayland (Weston's x11 backend
# inside a private Xvfb, driven with xdotool; Weston itself binds neither key):
#   Alt+Space and a right click on the caption each open the window menu, a popup of the main
#   window, which Escape closes again;
#   Alt+F4 closes the window, exactly once: one closing line, then the toy ends with 0 and has
#   counted its start.
#
# Usage: wayland_menu.sh TOY SHOT_FOLDER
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
ACTIVE_COLOUR='#1C3C78'

xvfb_start 1100x800x24 || fail "no X server"
trap 'weston_stop; toy_x_cleanup' EXIT
weston_start x11 || fail "no compositor: $(weston_log)"
(
    unset DISPLAY
    WAYLAND_DEBUG=1 QT_QPA_PLATFORM=wayland exec "$WORK/lumeko2"
) >"$WORK/toy.log" 2>&1 &
TOY_PID=$!

# Without a window manager X gives the keys to the window under the pointer, and Weston to its
# focused surface.
press_key() {
    xdotool mousemove 5 5
    sleep 0.2
    xdotool key "$1"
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
requests() { grep -cE -- "$1" "$WORK/toy.log" || true; }

wait_for_request ".set_title\\(\"$TOY_CAPTION\"\\)" 1 600 || fail "the toy never titled its window"
# The main window's title bar, in the active colour: where to right-click.
bar=""
for i in $(seq 1 50); do
    xdotool mousemove 1090 790
    sleep 0.2
    import -window root "$WORK/screen.png" 2>/dev/null || continue
    bar=$(convert "$WORK/screen.png" -crop 1024x768+0+0 +repage -fill black +opaque "$ACTIVE_COLOUR" \
        -fill white -opaque "$ACTIVE_COLOUR" -bordercolor black -border 1 -trim \
        -format '%w %h %X %Y' info: 2>/dev/null |
        awk '{ sub(/^\+/, "", $3); sub(/^\+/, "", $4); print $1, $2, $3 - 1, $4 - 1 }')
    case "$bar" in "303 $TITLE_BAR "*) break ;; esac
done
read -r width height left top <<<"$bar"
[ "${width:-}" = 303 ] || fail "no active title bar on the main window ($bar)"

POPUP='xdg_surface@[0-9]+\.get_popup\('
press_key alt+space
wait_for_request "$POPUP" 1 || fail "Alt+Space opened no window menu"
sleep 0.3
import -window root "$SHOTS/wayland-menu-alt-space.png" 2>/dev/null || true
press_key Escape
sleep 0.5
xdotool mousemove $((left + 100)) $((top + TITLE_BAR / 2)) click 3
wait_for_request "$POPUP" 2 || fail "a right click on the caption opened no window menu"
sleep 0.3
import -window root "$SHOTS/wayland-menu-right-click.png" 2>/dev/null || true
press_key Escape
sleep 0.5

press_key alt+F4
wait_for_request "\\.set_title\\(\"$TOY_TITLE\"\\)" 1 || fail "Alt+F4 did not close the window"
sleep 1.5
[ "$(requests "\\.set_title\\(\"$TOY_TITLE\"\\)")" = 1 ] ||
    fail "Alt+F4 brought $(requests "\\.set_title\\(\"$TOY_TITLE\"\\)") closing lines"
press_key Return
toy_x_expect_exit 0 "after the closing line was answered"
[ "$(od -An -tx1 <"$WORK/my.dat")" = "$(printf '\r\n1\r\n0\r\n0\r\n0\r\n' | od -An -tx1)" ] ||
    fail "the record does not hold the counted start"
echo "wayland menu: passed"
