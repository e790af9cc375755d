#!/bin/bash
# The toy on a machine without any waveform output device, on a real X server: the start-up
# error box comes up with the mixer's message and the title as caption, no main window ever
# maps, and once the box is dismissed the program ends with exit code 1, writing nothing.
#
# Usage: no_device.sh TOY SHOT_FOLDER
set -euo pipefail

TOY=$1
SHOTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)
SUPPORT="$HERE/../support"

. "$SUPPORT/xvfb.sh"

WORK=$(mktemp -d)
TOY_PID=""
cleanup() {
    if [ -n "$TOY_PID" ] && kill -0 "$TOY_PID" 2>/dev/null; then
        kill "$TOY_PID" 2>/dev/null || true
        wait "$TOY_PID" 2>/dev/null || true
    fi
    xvfb_stop
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -f "$WORK/toy.log" ] && cat "$WORK/toy.log" >&2
    exit 1
}

TITLE='Ｌｕｍｅｋｏ２'

visible_named() {
    local id
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null || true); do
        if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

mkdir -p "$SHOTS"
rm -f "$SHOTS"/no-device-*.png
cp "$TOY" "$WORK/lumeko2"
printf '\r\n4\r\n0\r\n0\r\n0\r\n' >"$WORK/my.dat" # a greeting would be due: it must not come

xvfb_start || fail "no X server"
export WAVEOUT_DRIVER=none
"$WORK/lumeko2" >"$WORK/toy.log" 2>&1 &
TOY_PID=$!

BOX=""
for i in $(seq 1 200); do
    BOX=$(visible_named "$TITLE") && break
    sleep 0.1
done
[ -n "$BOX" ] || fail "no start-up error box"
sleep 0.3
if xdotool search --onlyvisible --name 'ver1\.0' >/dev/null 2>&1; then
    fail "the main window is mapped"
fi
grep -q "No wave output devices available" "$WORK/toy.log" || fail "the error is not the mixer's"
import -window "$BOX" "$SHOTS/no-device-box.png" 2>/dev/null || true
xdotool mousemove --window "$BOX" 20 20
sleep 0.2
xdotool key Return

for i in $(seq 1 100); do
    kill -0 "$TOY_PID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$TOY_PID" 2>/dev/null && fail "the toy did not end after the start-up error"
set +e
wait "$TOY_PID"
STATUS=$?
set -e
TOY_PID=""
[ "$STATUS" -eq 1 ] || fail "exit code $STATUS, not 1"
[ "$(od -An -tx1 <"$WORK/my.dat")" = "$(printf '\r\n4\r\n0\r\n0\r\n0\r\n' | od -An -tx1)" ] ||
    fail "my.dat changed"
echo "1 passed, 0 failed"
