# shellcheck shell=bash
# Source this file to drive the built toy on a private X server from a shell test:
#
#   . tests/support/toy_x.sh
#   toy_x_begin           # a private work folder in $WORK, cleaned up by the EXIT trap
#   toy_x_start_server    # Xvfb (xvfb.sh), or the test fails
#   toy_x_run PROGRAM [ARG...]  # the toy in the background, its output in $WORK/toy.log
#   MAIN=$(toy_x_main_window) || fail "no window"   # boxes on the way up answered
#   BOX=$(visible_window "$TOY_TITLE") || fail "no box"
#   answer_box "$BOX"
#   toy_x_expect_exit 0 "after its window closed"
#
# fail reports the logs of $WORK (*.log) with the failure. The EXIT trap ends the toy and the
# X server by their process ids and removes $WORK, so a failing test leaves nothing behind.
# Needs xvfb, x11-utils, xdotool (and imagemagick for shot).

TOY_X_SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$TOY_X_SUPPORT/xvfb.sh"

# Every box of the toy carries the title; the main window its caption.
TOY_TITLE='Ｌｕｍｅｋｏ２'
TOY_CAPTION='Ｌｕｍｅｋｏ ver1.0          byﾎﾟﾙﾃｨｶ'

WORK=""
TOY_PID=""
WM_PID=""

toy_x_cleanup() {
    if [ -n "$TOY_PID" ] && kill -0 "$TOY_PID" 2>/dev/null; then
        kill "$TOY_PID" 2>/dev/null || true
        wait "$TOY_PID" 2>/dev/null || true
    fi
    if [ -n "$WM_PID" ]; then
        kill "$WM_PID" 2>/dev/null || true
        wait "$WM_PID" 2>/dev/null || true
        WM_PID=""
    fi
    xvfb_stop
    if [ -n "$WORK" ]; then
        rm -rf "$WORK"
    fi
}

# Creates $WORK (mktemp -d, with the template $1 when given) and sets the EXIT trap.
toy_x_begin() {
    if [ $# -gt 0 ]; then
        WORK=$(mktemp -d "$1")
    else
        WORK=$(mktemp -d)
    fi
    trap toy_x_cleanup EXIT
}

fail() {
    echo "FAIL: $*" >&2
    local log
    for log in ${WORK:+"$WORK"/*.log}; do
        [ -f "$log" ] || continue
        echo "--- $(basename "$log"):" >&2
        tail -n 40 "$log" >&2
    done
    exit 1
}

# xvfb_start sets its own EXIT trap; the test's cleanup, which stops the server too, is put
# back over it.
toy_x_start_server() {
    xvfb_start || fail "no X server"
    trap toy_x_cleanup EXIT
}

# Starts a window manager, icewm with its own defaults (no settings of the caller's), on the
# server; it places windows, frames them and hands out the focus as on a desktop.
toy_x_start_wm() {
    mkdir -p "$WORK/wm-home"
    HOME="$WORK/wm-home" icewm >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    local i
    for i in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    fail "the window manager did not start"
}

# Starts the command "$@" (the toy, or a starter that becomes it by exec) in the background,
# its output into $WORK/toy.log; its id in TOY_PID.
toy_x_run() {
    "$@" >"$WORK/toy.log" 2>&1 &
    TOY_PID=$!
}

# The id of the toy's main window once it shows (up to 20 s); any box the toy shows on its way
# up is answered.
toy_x_main_window() {
    local box main i
    for i in $(seq 1 200); do
        main=$(xdotool search --onlyvisible --name 'ver1\.0' 2>/dev/null | head -1 || true)
        if [ -n "$main" ] && [ "$(xdotool getwindowname "$main")" = "$TOY_CAPTION" ]; then
            echo "$main"
            return 0
        fi
        for box in $(xdotool search --onlyvisible --name . 2>/dev/null || true); do
            [ "$(xdotool getwindowname "$box" 2>/dev/null)" = "$TOY_TITLE" ] && answer_box "$box" >&2
        done
        sleep 0.1
    done
    return 1
}

# Waits up to 10 s for the toy to end and fails unless it ended with exit code $1; $2 says
# when it should have ended.
toy_x_expect_exit() {
    local expected=$1 when=$2 i status
    for i in $(seq 1 100); do
        kill -0 "$TOY_PID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$TOY_PID" 2>/dev/null; then
        fail "the toy did not end $when"
    fi
    set +e
    wait "$TOY_PID"
    status=$?
    set -e
    TOY_PID=""
    [ "$status" -eq "$expected" ] || fail "the toy ended with exit code $status, not $expected"
}

# The id of the visible window whose name is exactly $1, waiting up to 20 s for it.
visible_window() {
    local name=$1 id i
    for i in $(seq 1 200); do
        for id in $(xdotool search --onlyvisible --name . 2>/dev/null || true); do
            if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$name" ]; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

# Succeeds once no visible window is named exactly $1 (up to 20 s).
window_gone() {
    local name=$1 id i seen
    for i in $(seq 1 200); do
        seen=no
        for id in $(xdotool search --onlyvisible --name . 2>/dev/null || true); do
            if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$name" ]; then
                seen=yes
            fi
        done
        [ "$seen" = no ] && return 0
        sleep 0.1
    done
    return 1
}

# Presses Return in the box $1 and waits until it is gone: keyboard input goes to the window
# under the pointer when no window manager hands out the focus.
answer_box() {
    xdotool mousemove --window "$1" 20 20
    sleep 0.2
    xdotool key Return
    window_gone "$TOY_TITLE" || fail "the box did not go away"
}

# A picture of window $1 (or "root") as $SHOTS/$2.png, when it can be taken.
shot() {
    import -window "$1" "$SHOTS/$2.png" 2>/dev/null || true
}

# Sends window $1 the close request the close box sends.
close_window() {
    /usr/bin/python3 "$TOY_X_SUPPORT/x11_close.py" "$1" || fail "the close request could not be sent"
}
