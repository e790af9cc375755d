#!/bin/bash
# The toy started where there is no display to reach: one line "cannot open a display: ..." on
# standard error, exit code 1 (not the toolkit's abort), nothing else written, no record made.
#
# Usage: no_display.sh TOY
set -euo pipefail

TOY=$1
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../support/toy_x.sh"
toy_x_begin
cp "$TOY" "$WORK/lumeko2"
RUNTIME="$WORK/runtime"
mkdir -m 700 "$RUNTIME"

# name | environment | the line expected
CASES=(
    "no display at all|-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM|cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set"
    "an X display nobody serves|-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4711|cannot open a display: could not connect to display :4711"
    "X asked for, DISPLAY unset|-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb|cannot open a display: could not connect to display (DISPLAY is not set)"
    "a Wayland display nobody serves|-u DISPLAY WAYLAND_DISPLAY=lumeko-none QT_QPA_PLATFORM=wayland|cannot open a display: Failed to create wl_display (No such file or directory)"
)
for entry in "${CASES[@]}"; do
    IFS='|' read -r name settings expected <<<"$entry"
    # shellcheck disable=SC2086
    set +e
    env $settings XDG_RUNTIME_DIR="$RUNTIME" WAVEOUT_DRIVER=null "$WORK/lumeko2" \
        >"$WORK/out.txt" 2>"$WORK/err.txt"
    status=$?
    set -e
    [ "$status" -eq 1 ] || fail "$name: exit code $status, not 1: $(cat "$WORK/err.txt")"
    [ ! -s "$WORK/out.txt" ] || fail "$name: wrote on standard output: $(cat "$WORK/out.txt")"
    [ "$(cat "$WORK/err.txt")" = "$expected" ] ||
        fail "$name: standard error held [$(cat "$WORK/err.txt")], not [$expected]"
    [ ! -e "$WORK/my.dat" ] || fail "$name: a record was written"
done
echo "no display: ${#CASES[@]} passed"
