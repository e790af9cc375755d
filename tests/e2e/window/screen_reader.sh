#!/bin/bash
# The toy as a screen reader reads it: a session bus and the AT-SPI bus of its own, the toy on
# a private X server with its accessibility bridge on, and screen_reader.py as the reader.
#
# Usage: screen_reader.sh TOY SHOT_FOLDER
set -euo pipefail

TOY=$1
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../support/toy_x.sh"

# A session bus of the test's own, ended with it; the reader and the toy meet on it.
if [ -z "${SCREEN_READER_BUS:-}" ]; then
    SCREEN_READER_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

toy_x_begin
cp "$TOY" "$(dirname "$TOY")"/1.wav "$(dirname "$TOY")"/2.wav "$WORK/"
printf '\r\n0\r\n0\r\n0\r\n0\r\n' >"$WORK/my.dat"
toy_x_start_server
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/atspi.log" 2>&1 &
ATSPI_PID=$!
trap 'kill $ATSPI_PID 2>/dev/null || true; wait $ATSPI_PID 2>/dev/null || true; toy_x_cleanup' EXIT
export WAVEOUT_DRIVER=null QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
toy_x_run "$WORK/lumeko2"
toy_x_main_window >/dev/null || fail "the main window did not show"
/usr/bin/python3 "$HERE/screen_reader.py" "$TOY_CAPTION" "$TOY_TITLE" >"$WORK/reader.log" 2>&1 ||
    fail "$(cat "$WORK/reader.log")"
cat "$WORK/reader.log"
