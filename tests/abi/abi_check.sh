#!/bin/bash
# The shared library's ABI against the one recorded in the tree: its exported names against
# debian/libwavemix2.symbols (as the package build checks them), and the functions, variables
# and types of the API against libwavemix.so.2.abi. An export added or removed, or a record the
# API uses changed, fails until the record is changed on purpose:
#
#   abi_check.sh LIBRARY SOURCE           check
#   abi_check.sh LIBRARY SOURCE --update  write libwavemix.so.2.abi anew from LIBRARY
#
# The types are compared only where the library carries debug information (the default
# build does) and is of the record's architecture; the names always.
set -euo pipefail

LIBRARY=$1
SOURCE=$2
RECORD="$SOURCE/tests/abi/libwavemix.so.2.abi"
SUPPRESSIONS="$SOURCE/tests/abi/libwavemix.abignore"
ABIDW=(abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash --drop-private-types
    --drop-undefined-syms --headers-dir "$SOURCE/include" --suppressions "$SUPPRESSIONS")

fail() {
    echo "abi check: $*" >&2
    exit 1
}

if [ "${3:-}" = --update ]; then
    "${ABIDW[@]}" "$LIBRARY" >"$RECORD"
    exit 0
fi

WORK=$(mktemp -d /tmp/wavemix-abi-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# dpkg-gensymbols reads the package's name and version from the source tree.
cd "$SOURCE"
version=$(dpkg-parsechangelog --show-field Version)
dpkg-gensymbols -plibwavemix2 -v"$version" -e"$LIBRARY" -Idebian/libwavemix2.symbols \
    -O"$WORK/symbols" -c4 >"$WORK/symbols.log" 2>&1 || {
    cat "$WORK/symbols.log" >&2
    fail "the exported names differ from debian/libwavemix2.symbols (change it with the API)"
}

# The record is of one architecture; another one's types have other sizes.
architecture() { grep -o -m 1 "architecture='[^']*'" "$@" || true; }
if ! readelf -S "$LIBRARY" | grep -q '\.debug_info'; then
    echo "abi check: no debug information in $LIBRARY, names checked only"
elif [ "$("${ABIDW[@]}" "$LIBRARY" | architecture)" != "$(architecture "$RECORD")" ]; then
    echo "abi check: the record is of another architecture, names checked only"
else
    # The record holds only the headers' types already; a headers folder given here as well
    # would hide every change, since the record keeps no source locations.
    abidiff --suppressions "$SUPPRESSIONS" "$RECORD" "$LIBRARY" \
        >"$WORK/abidiff.log" 2>&1 || {
        cat "$WORK/abidiff.log" >&2
        fail "the ABI differs from tests/abi/libwavemix.so.2.abi (--update after a change on purpose)"
    }
fi
echo "abi check: passed"
