# Source this file to run a private X server for one test:
#
#   . tests/support/xvfb.sh
#   xvfb_start            # starts Xvfb on a free display, exports DISPLAY
#   ...                   # real X clients here
#   xvfb_stop             # ends that server by its process id
#
# The server picks its own free display (-displayfd), listens on no TCP port, and is ended by
# the EXIT trap too, so a failing test leaves nothing running. XDG_RUNTIME_DIR is set to a
# fresh private folder, as Qt wants one.

XVFB_PID=""
XVFB_RUNTIME=""

# X clients read and write window names in their locale's character set, and a window
# manager draws them in it: the tools a test reads run in C.UTF-8 whatever the caller's locale
# (none, in a fresh container). The program under test keeps the caller's.
for tool in xdotool xprop xwininfo xdpyinfo import icewm; do
    eval "$tool() { LC_ALL=C.UTF-8 command $tool \"\$@\"; }"
done
unset tool

xvfb_start() {
    local geometry="${1:-1024x768x24}"
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
    XVFB_PID=$!
    local display=""
    if ! read -r -t 20 display <"$fifo"; then
        rm -f "$fifo"
        echo "xvfb_start: Xvfb did not report a display" >&2
        xvfb_stop
        return 1
    fi
    rm -f "$fifo"
    export DISPLAY=":$display"
    XVFB_RUNTIME=$(mktemp -d)
    chmod 700 "$XVFB_RUNTIME"
    export XDG_RUNTIME_DIR="$XVFB_RUNTIME"
    trap xvfb_stop EXIT
    # Ready once a client gets an answer.
    local i
    for i in $(seq 1 100); do
        if xdpyinfo >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    echo "xvfb_start: display $DISPLAY does not answer" >&2
    return 1
}

xvfb_stop() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=""
    fi
    if [ -n "$XVFB_RUNTIME" ]; then
        rm -rf "$XVFB_RUNTIME"
        XVFB_RUNTIME=""
    fi
}
