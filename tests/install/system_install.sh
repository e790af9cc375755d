#!/bin/bash
# The toy installed where its user cannot write, as a system-wide install or a package leaves
# it, started by an ordinary user on a real X server:
#   the first start finds no record and says so; the first close makes
#   ~/.local/share/lumeko2/my.dat (its new folders the user's alone) and writes nothing into
#   the toy's folder; the next start reads it and its close counts on;
#   with XDG_DATA_HOME set, the record goes there instead;
#   a copy of the same files in a folder of the user's keeps its record beside itself;
#   a record the user may write, put into the read-only folder, is used there (rewritten in
#   place), and the data folder's is left alone.
#
# Usage: system_install.sh BUILD SOURCE
# Run as root, the toy runs as the user "nobody" (root may write anywhere); otherwise as the
# caller, with the installed folder made read-only.
set -euo pipefail
# A sanitizer build reports its leak suppressions at exit; the checks below want silence.
export LSAN_OPTIONS="print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

BUILD=$1
SOURCE=$2

. "$SOURCE/tests/support/toy_x.sh"
toy_x_begin /tmp/lumeko-system-XXXXXX
chmod 755 "$WORK"

PREFIX="$WORK/usr"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || fail "cmake --install failed"
TOY_FOLDER="$PREFIX/lib/lumeko2"
[ ! -e "$TOY_FOLDER/my.dat" ] || fail "the install brought a record"

USER_HOME="$WORK/home"
USER_RUNTIME="$WORK/runtime"
mkdir -p "$USER_HOME" "$USER_RUNTIME"
chmod 700 "$USER_RUNTIME"
AS_USER=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R root:root "$PREFIX"
    chmod -R go-w "$PREFIX"
    chown 65534:65534 "$USER_HOME" "$USER_RUNTIME"
    AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    # A sanitizer build's suppressions may lie in root's home, which the user cannot read: the
    # user gets a copy of their own.
    if [[ "${LSAN_OPTIONS:-}" =~ (^|:)suppressions=([^:]*) ]]; then
        install -m 644 "${BASH_REMATCH[2]}" "$WORK/lsan.supp"
        LSAN_OPTIONS="${LSAN_OPTIONS/suppressions=${BASH_REMATCH[2]}/suppressions=$WORK/lsan.supp}"
    fi
else
    chmod a-w "$TOY_FOLDER"
fi

toy_x_start_server
# The folder is opened again so that the cleanup can remove it.
trap 'chmod u+w "$TOY_FOLDER"; toy_x_cleanup' EXIT
export WAVEOUT_DRIVER=null

# Starts $1 as the user with the environment overrides that follow; waits for the main window
# after answering the error box when $2 is "missing" (no record to read yet).
start_as_user() {
    local program=$1 record=$2
    shift 2
    env -u XDG_DATA_HOME HOME="$USER_HOME" XDG_RUNTIME_DIR="$USER_RUNTIME" "$@" \
        "${AS_USER[@]}" "$program" >"$WORK/toy.log" 2>&1 &
    TOY_PID=$!
    if [ "$record" = missing ]; then
        local box
        box=$(visible_window "$TOY_TITLE") || fail "no error box for the missing record"
        answer_box "$box"
    fi
    MAIN=$(visible_window "$TOY_CAPTION") || fail "the main window did not show"
}

close_toy() {
    close_window "$MAIN"
    local box
    box=$(visible_window "$TOY_TITLE") || fail "no closing line"
    answer_box "$box"
    toy_x_expect_exit 0 "after its window closed"
}

record_holds() { # FILE RUNS
    [ -f "$1" ] || fail "no record at $1"
    local expected actual
    expected=$(printf '\r\n%s\r\n0\r\n0\r\n0\r\n' "$2" | od -An -tx1)
    actual=$(od -An -tx1 <"$1")
    [ "$actual" = "$expected" ] || fail "$1 holds $actual, not $2 starts"
}

mode_of() { stat -c %a "$1"; }

DATA_RECORD="$USER_HOME/.local/share/lumeko2/my.dat"

# First start and close: the record and its folders appear in the user's data folder.
start_as_user "$PREFIX/bin/lumeko2" missing
close_toy
record_holds "$DATA_RECORD" 0
for folder in .local .local/share .local/share/lumeko2; do
    [ "$(mode_of "$USER_HOME/$folder")" = 700 ] || fail "~/$folder has mode $(mode_of "$USER_HOME/$folder")"
done
[ "$(stat -c %u "$DATA_RECORD")" = "$(stat -c %u "$USER_HOME")" ] || fail "the record is not the user's"
[ ! -e "$TOY_FOLDER/my.dat" ] || fail "a record appeared in the toy's folder"
ls "$TOY_FOLDER" | grep -q '^\.\?my\.dat' && fail "the toy's folder was written"

# The next start reads it, with no error box, and counts on.
start_as_user "$PREFIX/bin/lumeko2" present
close_toy
record_holds "$DATA_RECORD" 1
grep -q . "$WORK/toy.log" && fail "the toy wrote: $(cat "$WORK/toy.log")"

# XDG_DATA_HOME names another data folder; the one under the home is left alone.
OTHER="$WORK/data"
mkdir -p "$OTHER"
[ "$(id -u)" -ne 0 ] || chown 65534:65534 "$OTHER"
start_as_user "$PREFIX/bin/lumeko2" missing XDG_DATA_HOME="$OTHER"
close_toy
record_holds "$OTHER/lumeko2/my.dat" 0
record_holds "$DATA_RECORD" 1

# A portable copy in a folder of the user's keeps its record beside itself.
PORTABLE="$USER_HOME/toy"
cp -r "$TOY_FOLDER" "$PORTABLE"
chmod -R u+w "$PORTABLE"
[ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$PORTABLE"
printf '\r\n7\r\n0\r\n0\r\n0\r\n' >"$PORTABLE/my.dat"
[ "$(id -u)" -ne 0 ] || chown 65534:65534 "$PORTABLE/my.dat"
# The copy runs on the library installed on the machine, as a copy of any program on a shared
# library does.
start_as_user "$PORTABLE/lumeko2" present LD_LIBRARY_PATH="$PREFIX/lib"
close_toy
record_holds "$PORTABLE/my.dat" 8
record_holds "$DATA_RECORD" 1

# A record the user may write in the read-only folder (an administrator's choice) stays the one.
chmod u+w "$TOY_FOLDER"
printf '\r\n11\r\n0\r\n0\r\n0\r\n' >"$TOY_FOLDER/my.dat"
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$TOY_FOLDER/my.dat"
else
    chmod a-w "$TOY_FOLDER"
fi
start_as_user "$PREFIX/bin/lumeko2" present
close_toy
record_holds "$TOY_FOLDER/my.dat" 12
record_holds "$DATA_RECORD" 1

echo "system install: passed"
