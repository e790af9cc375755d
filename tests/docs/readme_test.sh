#!/bin/bash
# The README's examples do what it says, run against this build:
#   - each command of "Running one test" selects at least one test (ctest commands are
#     asked to list, with -N; a test program is asked to list what its filter selects);
#   - each command of the tool's examples succeeds, from a folder laid out as the source tree.
#
#   readme_test.sh BUILD SOURCE WAVEMIX
set -euo pipefail
BUILD=$1
SOURCE=$2
WAVEMIX=$3
. "$SOURCE/tests/support/readme.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The commands name the build folder and the sources as seen from the top of the tree.
cd "$WORK"
ln -s "$BUILD" build
ln -s "$SOURCE/resources" resources

readme_block "$SOURCE/README.md" '## Running one test' >tests.txt || fail "no block under 'Running one test'"
count=0
while read -r line; do
    command=${line%%#*}
    [ -n "${command// /}" ] || continue
    case "$command" in
    ctest\ *)
        out=$(bash -c "$command -N" 2>&1) || fail "'$command' failed: $out"
        selected=$(sed -n 's/^Total Tests: //p' <<<"$out")
        [ "${selected:-0}" -gt 0 ] || fail "'$command' selects no test"
        ;;
    build/*)
        program=${command%% *}
        [ -x "$program" ] || fail "'$command': there is no program $program"
        out=$(bash -c "$command --gtest_list_tests" 2>&1) || fail "'$command' failed: $out"
        grep -q '^  ' <<<"$out" || fail "'$command' selects no test"
        ;;
    *) fail "not a test command: $command" ;;
    esac
    count=$((count + 1))
done <tests.txt
[ "$count" -ge 3 ] || fail "only $count test commands"

# The tool's examples, with the built tool as `wavemix` and no sound device needed.
mkdir bin
ln -s "$WAVEMIX" bin/wavemix

export PATH="$WORK/bin:$PATH" WAVEOUT_DRIVER=null WINDIR="$WORK"
readme_block "$SOURCE/README.md" 'The untimed plays all begin together' >tool.txt ||
    fail "no block of the tool's examples"
[ "$(grep -cE '^(WAVEOUT_DRIVER=[^ ]+ )?wavemix ' tool.txt)" -ge 4 ] || fail "the tool's examples were not found"
while read -r line; do
    # Files the examples write to /tmp go into this test's own folder.
    command=$(sed 's|/tmp/|./|g' <<<"${line%%#*}")
    [ -n "${command// /}" ] || continue
    bash -c "$command" >>tool.log 2>&1 </dev/null || fail "'$command' failed: $(tail -3 tool.log)"
    for file in $(grep -oE '[^ :*@]+\.wav' <<<"$command"); do
        [ "$(head -c 4 "$file" 2>/dev/null)" = RIFF ] || fail "'$command' left no wave file $file"
    done
done <tool.txt
echo "readme: passed"
