#!/bin/bash
# The toy and the channel editor started where there is no display to reach: one line
# "PROGRAM: cannot open a display: ..." on standard error, exit code 1 (not the toolkit's
# abort), nothing else written (neither Qt's lines nor libwayland's), no record made.
#
# Usage: no_display.sh TOY EDITOR LAYOUT
set -euo pipefail

TOY=$1
EDITOR=$2
LAYOUT=$3
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../support/toy_x.sh"
toy_x_begin
cp "$TOY" "$WORK/lumeko2"
cp "$LAYOUT" "$WORK/Unit1.layout"
RUNTIME="$WORK/runtime"
mkdir -m 700 "$RUNTIME"

# name | environment (RUNTIME: a private XDG_RUNTIME_DIR) | the reason expected
CASES=(
    "no display at all|-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM RUNTIME|neither DISPLAY nor WAYLAND_DISPLAY is set"
    "an X display nobody serves|-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4711 RUNTIME|could not connect to display :4711"
    "X asked for, DISPLAY unset|-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb RUNTIME|could not connect to display (DISPLAY is not set)"
    "a Wayland display nobody serves|-u DISPLAY WAYLAND_DISPLAY=lumeko-none QT_QPA_PLATFORM=wayland RUNTIME|Failed to create wl_display (No such file or directory)"
    "Wayland asked for, no XDG_RUNTIME_DIR|-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=wayland|Failed to create wl_display (No such file or directory): XDG_RUNTIME_DIR is invalid or not set in the environment"
)
for entry in "${CASES[@]}"; do
    IFS='|' read -r name settings reason <<<"$entry"
    settings=${settings/RUNTIME/XDG_RUNTIME_DIR=$RUNTIME}
    for program in lumeko2 wavemix-channels; do
        command=("$WORK/lumeko2")
        [ "$program" = lumeko2 ] || command=("$EDITOR" "$WORK/Unit1.layout")
        # shellcheck disable=SC2086
        set +e
        env -u XDG_RUNTIME_DIR $settings WAVEOUT_DRIVER=null "${command[@]}" \
            >"$WORK/out.txt" 2>"$WORK/err.txt"
        status=$?
        set -e
        # One wording for both programs, the toolkit start's.
        expected="$program: cannot open a display: $reason"
        [ "$status" -eq 1 ] || fail "$program, $name: exit code $status, not 1: $(cat "$WORK/err.txt")"
        [ ! -s "$WORK/out.txt" ] || fail "$program, $name: wrote on standard output: $(cat "$WORK/out.txt")"
        [ "$(cat "$WORK/err.txt")" = "$expected" ] ||
            fail "$program, $name: standard error held [$(cat "$WORK/err.txt")], not [$expected]"
    done
    [ ! -e "$WORK/my.dat" ] || fail "$name: a record was written"
    cmp -s "$LAYOUT" "$WORK/Unit1.layout" || fail "$name: the layout was changed"
done
echo "no display: ${#CASES[@]} cases passed"
