#!/bin/bash
# The toy's boxes under GNOME's compositor (Mutter, nested in a private Xvfb, driven with
# xdotool): Mutter puts a toplevel over its parent only when told it is a modal dialog; each
# box of the toy is, and its centre lies inside the main window, where the window opened and
# after it was moved by its title bar.
#
# Usage: mutter_boxes.sh TOY SHOT_FOLDER
set -euo pipefail

TOY=$1
SHOTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../support/toy_x.sh"

# A session bus of the test's own, which Mutter needs, ended with it.
if [ -z "${MUTTER_TEST_BUS:-}" ]; then
    MUTTER_TEST_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

toy_x_begin
MUTTER_PID=""
stop_mutter() {
    if [ -n "$MUTTER_PID" ]; then
        kill "$MUTTER_PID" 2>/dev/null || true
        wait "$MUTTER_PID" 2>/dev/null || true
    fi
}
trap 'stop_mutter; toy_x_cleanup' EXIT
mkdir -p "$SHOTS"
cp "$TOY" "$(dirname "$TOY")"/1.wav "$(dirname "$TOY")"/2.wav "$WORK/"
printf '\r\n0\r\n0\r\n0\r\n0\r\n' >"$WORK/my.dat"
export WAVEOUT_DRIVER=null
TITLE_BAR=24
ACTIVE_COLOUR='#1C3C78'

xvfb_start 1100x800x24 || fail "no X server"
trap 'stop_mutter; toy_x_cleanup' EXIT
mutter --nested --wayland --no-x11 --wayland-display=lumeko-mutter >"$WORK/mutter.log" 2>&1 &
MUTTER_PID=$!
for i in $(seq 1 100); do
    [ -S "$XDG_RUNTIME_DIR/lumeko-mutter" ] && break
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/lumeko-mutter" ] || fail "Mutter did not start"
(
    unset DISPLAY
    WAYLAND_DISPLAY=lumeko-mutter WAYLAND_DEBUG=1 QT_QPA_PLATFORM=wayland exec "$WORK/lumeko2"
) >"$WORK/toy.log" 2>&1 &
TOY_PID=$!

# The bounding box of the pixels in the active title colour, as "W H X Y", the pointer parked
# outside Mutter's output.
active_bar() {
    xdotool mousemove 1090 790
    sleep 0.5
    import -window root "$WORK/screen.png" 2>/dev/null || return 1
    convert "$WORK/screen.png" -fill black +opaque "$ACTIVE_COLOUR" -fill white -opaque "$ACTIVE_COLOUR" \
        -bordercolor black -border 1 -trim -format '%w %h %X %Y' info: 2>/dev/null |
        awk '{ sub(/^\+/, "", $3); sub(/^\+/, "", $4); print $1, $2, $3 - 1, $4 - 1 }'
}
titles() { grep -cF ".set_title(\"$TOY_TITLE\")" "$WORK/toy.log" || true; }

main_bar() {
    local bar i
    for i in $(seq 1 50); do
        bar=$(active_bar) || true
        case "$bar" in "303 $TITLE_BAR "*) echo "$bar"; return 0 ;; esac
        sleep 0.2
    done
    return 1
}

# Clicks the picture of the main window whose title bar is at ($1, $2); checks that the
# credits box's centre lies inside the main window, then answers it.
credits_over() {
    local left=$1 top=$2 what=$3 before bw bh bl bt
    before=$(titles)
    xdotool mousemove $((left + 150)) $((top + TITLE_BAR + 150)) click 1
    for i in $(seq 1 100); do
        [ "$(titles)" -gt "$before" ] && break
        sleep 0.1
    done
    [ "$(titles)" -gt "$before" ] || fail "$what: no credits box"
    read -r bw bh bl bt < <(active_bar)
    cp "$WORK/screen.png" "$SHOTS/mutter-$what.png"
    [ "${bh:-0}" = "$TITLE_BAR" ] || fail "$what: no active title bar on the box ($bw x $bh)"
    local cx=$((bl + bw / 2)) cy=$((bt + 80))
    [ "$cx" -ge "$left" ] && [ "$cx" -lt $((left + 303)) ] && [ "$bt" -ge "$top" ] &&
        [ "$cy" -lt $((top + TITLE_BAR + 362)) ] ||
        fail "$what: the box ($bl, $bt, $bw wide) is not over the main window at ($left, $top)"
    xdotool mousemove $((bl + bw / 2)) $((bt + 40))
    sleep 0.2
    xdotool key Return
    sleep 0.5
}

grep -q . "$WORK/toy.log" || true
read -r _ _ left top < <(main_bar) || fail "the main window did not come up"
credits_over "$left" "$top" where-it-opened
read -r _ _ left top < <(main_bar) || fail "the main window is not active after its box"
# Moved by its title bar, far from where Mutter put it.
xdotool mousemove $((left + 100)) $((top + TITLE_BAR / 2)) mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((left + 100 + step * 30)) $((top + TITLE_BAR / 2 + step * 15))
    sleep 0.05
done
xdotool mouseup 1
sleep 0.5
read -r _ _ left2 top2 < <(main_bar) || fail "the main window is gone after the move"
[ "$left2" -ge $((left + 200)) ] || fail "the window did not move ($left, $top to $left2, $top2)"
credits_over "$left2" "$top2" after-a-move
echo "boxes under Mutter: passed"
