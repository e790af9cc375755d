# shellcheck shell=bash
# Source this file to run a private Weston (Wayland) compositor for one test:
#
#   . tests/support/weston.sh
#   weston_start headless     # or "x11": inside the current X server (xvfb.sh), for input
#   ...                       # Wayland clients here: WAYLAND_DISPLAY is set, DISPLAY unset
#   weston_shot FILE.png      # the whole output, as the compositor shows it (headless)
#   weston_stop
#
# The desktop shell paints a plain background (WESTON_BACKGROUND, as RGB hex) and no panel,
# so that windows are easy to find in a shot. Needs weston; Qt clients need qt6-wayland.

WESTON_PID=""
WESTON_DIR=""
WESTON_BACKGROUND=204060

weston_start() {
    local backend=$1 i
    WESTON_DIR=$(mktemp -d)
    chmod 700 "$WESTON_DIR"
    cat >"$WESTON_DIR/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-color=0xff$WESTON_BACKGROUND
panel-position=none
locking=false
animation=none
startup-animation=none
close-animation=none
focus-animation=none
INI
    local socket="wl-lumeko-$$"
    mkdir -p "$WESTON_DIR/runtime"
    chmod 700 "$WESTON_DIR/runtime"
    local args=(--socket="$socket" --idle-time=0 --config="$WESTON_DIR/weston.ini")
    if [ "$backend" = headless ]; then
        args+=(--backend=headless-backend.so --use-pixman --width=1024 --height=768 --debug)
    else
        args+=(--backend=x11-backend.so --use-pixman --width=1024 --height=768)
    fi
    # In one locale whatever the caller's, as the X tools (xvfb.sh).
    LC_ALL=C.UTF-8 XDG_RUNTIME_DIR="$WESTON_DIR/runtime" weston "${args[@]}" >"$WESTON_DIR/weston.log" 2>&1 &
    WESTON_PID=$!
    export XDG_RUNTIME_DIR="$WESTON_DIR/runtime" WAYLAND_DISPLAY="$socket"
    for i in $(seq 1 100); do
        [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
        sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/$socket" ] || { echo "weston_start: no socket" >&2; return 1; }
    sleep 0.5
}

# A screenshot of the whole output into $1 (headless backend, started with --debug).
weston_shot() {
    local file=$1
    (cd "$WESTON_DIR" && env -u DISPLAY LC_ALL=C.UTF-8 weston-screenshooter >/dev/null 2>&1) || return 1
    local shot
    shot=$(ls -t "$WESTON_DIR"/wayland-screenshot-*.png 2>/dev/null | head -1)
    [ -n "$shot" ] || return 1
    mv "$shot" "$file"
}

weston_log() { cat "$WESTON_DIR/weston.log" 2>/dev/null; }

weston_stop() {
    if [ -n "$WESTON_PID" ]; then
        kill "$WESTON_PID" 2>/dev/null
        wait "$WESTON_PID" 2>/dev/null
        WESTON_PID=""
    fi
    if [ -n "$WESTON_DIR" ]; then
        rm -rf "$WESTON_DIR"
        WESTON_DIR=""
    fi
}
