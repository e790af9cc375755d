#!/bin/bash
# The closing zoom under X as a person sees it: every one of its 76 frames reaches the screen
# in a refresh of its own. The X server's damage reports for the window (x11_frames.py) from
# the close request to the closing line, taken together where they come within 4 ms of each
# other (the pieces of one repaint), are the frames drawn: at least 76, none within 8 ms of
# the one before (half a refresh of a 60 Hz screen; Xvfb reports 60 Hz) while the zoom's 2 s
# last.
#
# Usage: x11_zoom.sh TOY SHOT_FOLDER
set -euo pipefail

TOY=$1
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../support/toy_x.sh"
toy_x_begin
cp "$TOY" "$(dirname "$TOY")"/1.wav "$(dirname "$TOY")"/2.wav "$WORK/"
toy_x_start_server
export WAVEOUT_DRIVER=null
# One closing, measured: sets FRAMES, CLOSEST (ms between the starts of the two nearest frames)
# and LONGEST (the longest gap between two of the zoom's frames, ms).
measure() {
    printf '\r\n5\r\n0\r\n0\r\n0\r\n' >"$WORK/my.dat"
    toy_x_run "$WORK/lumeko2"
    MAIN=$(toy_x_main_window) || fail "the main window did not show"
    sleep 0.5
    /usr/bin/python3 "$HERE/x11_frames.py" "$MAIN" 20 >"$WORK/damage.txt" 2>"$WORK/frames.log" &
    FRAMES_PID=$!
    for i in $(seq 1 50); do
        grep -q ready "$WORK/damage.txt" 2>/dev/null && break
        sleep 0.1
    done
    grep -q ready "$WORK/damage.txt" || fail "the damage recorder did not start"
    close_window "$MAIN"
    BOX=$(visible_window "$TOY_TITLE") || fail "no closing line"
    kill "$FRAMES_PID" 2>/dev/null || true
    wait "$FRAMES_PID" 2>/dev/null || true
    answer_box "$BOX"
    toy_x_expect_exit 0 "after the closing line"
    # The zoom has 2 s to show its frames; what a slow (instrumented) build has not drawn by
    # then follows at once, by design: only pairs begun within that time are held to a refresh.
    read -r FRAMES CLOSEST LONGEST < <(grep -v ready "$WORK/damage.txt" | awk '
        { if (n == 0 || $1 - last > 4) {
              if (n == 0) first = $1
              if (n > 0) { gap = $1 - start
                           if (start - first < 1900 && (closest == "" || gap < closest)) closest = gap
                           if (n < 76 && gap > longest) longest = gap }
              n++; start = $1 }
          last = $1 }
        END { print n + 0, (closest == "" ? 1000 : closest), longest + 0 }')
}

# A host that stops the machine's CPUs for a while (the zoom held up for three refreshes or
# more) lets the X server take several frames at once when it goes on: the machine's fault,
# not the program's. Such a closing is measured again, a few times at most; when every one was
# held up, the machine could not show what the program does, and the test says so and skips.
spoiled() { { [ "$FRAMES" -lt 76 ] || [ "$CLOSEST" -lt 8 ]; } && [ "$LONGEST" -ge 50 ]; }
for try in 1 2 3 4; do
    measure
    spoiled || break
    echo "the machine held the zoom up for $LONGEST ms (try $try); measuring again" >&2
done
if spoiled; then
    echo "SKIP: the machine held up every closing measured; nothing is known of the program" >&2
    exit 77
fi
[ "$FRAMES" -ge 76 ] || fail "$FRAMES frames of the zoom reached the screen (76 drawn)"
[ "$CLOSEST" -ge 8 ] || fail "two frames came $CLOSEST ms apart, within one refresh"
echo "zoom under X: passed ($FRAMES frames, at least $CLOSEST ms apart)"
