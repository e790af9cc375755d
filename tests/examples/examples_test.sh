#!/bin/bash
# The examples do what they say: the C program and the Python script play both waves to their
# finish notices, on the null device and into a recording (which then holds the first wave
# once and the second three times, mixed); a failure is a status of 1 and the mixer's message,
# never an abort; the C++ program plays its file twice and waits for the notice. The README's
# C++ example is examples/play_twice.cpp.
#
#   examples_test.sh SOURCE PLAY_TWO PLAY_TWICE LIBDIR
set -euo pipefail
SOURCE=$1
PLAY_TWO=$2
PLAY_TWICE=$3
LIBDIR=$4
WORK=$(mktemp -d /tmp/wavemix-examples-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$SOURCE/tests/support/readme.sh"

export WINDIR="$WORK" # no "WAVEMIX.INI": 11025 Hz mono, the sounds' own format
FIRST="$SOURCE/resources/sounds/1.wav"
SECOND="$SOURCE/resources/sounds/2.wav"
# shellcheck disable=SC2206 # (what a sanitizer build needs, several words)
PY=(env LD_LIBRARY_PATH="$LIBDIR" ${LUMEKO_UNINSTRUMENTED_ENV:-} python3 "$SOURCE/examples/play_two.py")

data_bytes() { # the data chunk's size of a canonical WAVE file
    od -An -tu4 -j40 -N4 "$1" | tr -d ' '
}

for name in c python; do
    if [ $name = c ]; then program=("$PLAY_TWO"); else program=("${PY[@]}"); fi
    for driver in null "wav:$WORK/$name.wav"; do
        out=$(WAVEOUT_DRIVER=$driver "${program[@]}" "$FIRST" "$SECOND" 2>"$WORK/err") ||
            fail "$name on $driver: $(cat "$WORK/err")"
        [ "$(sort <<<"$out")" = "$(printf 'channel 0 finished\nchannel 1 finished')" ] ||
            fail "$name on $driver said: $out"
        [ "$(head -1 <<<"$out")" = "channel 0 finished" ] ||
            fail "$name on $driver: the looped wave ended first"
    done
    # The recording holds at least the looped wave's three times (the device plays whole blocks).
    bytes=$(data_bytes "$WORK/$name.wav")
    [ "$bytes" -ge $((3 * 7938)) ] || fail "$name recorded only $bytes bytes"

    # Failures: a status and the mixer's message.
    check_failure() { # EXPECTED-MESSAGE DRIVER ARGS...
        local expected=$1 driver=$2
        shift 2
        local status=0
        WAVEOUT_DRIVER=$driver "${program[@]}" "$@" >/dev/null 2>"$WORK/err" || status=$?
        [ $status = 1 ] || fail "$name ($expected) ended with $status: $(cat "$WORK/err")"
        grep -qF "$expected" "$WORK/err" || fail "$name said: $(cat "$WORK/err"), not $expected"
    }
    check_failure "no session: No wave output devices available" none "$FIRST" "$SECOND"
    check_failure "Failed to open wave file $WORK/missing.wav" null "$FIRST" "$WORK/missing.wav"
    check_failure "This is not a WAVE file" null "$FIRST" "$SOURCE/tests/fixtures/wave/not_riff.wav"
done

WAVEOUT_DRIVER=null "$PLAY_TWICE" "$FIRST" || fail "play_twice did not play to the notice"
status=0
WAVEOUT_DRIVER=none "$PLAY_TWICE" "$FIRST" 2>"$WORK/err" || status=$?
[ $status = 1 ] && grep -qx "No wave output devices available" "$WORK/err" ||
    fail "play_twice without a device: $status, $(cat "$WORK/err")"

readme_block "$SOURCE/README.md" 'A program that plays a file twice' >"$WORK/readme.cpp" ||
    fail "no C++ example in the README"
cmp -s "$WORK/readme.cpp" "$SOURCE/examples/play_twice.cpp" ||
    fail "the README's C++ example is not examples/play_twice.cpp"
echo "examples: passed"
