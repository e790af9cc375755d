#!/bin/bash
# The toy's AppStream metadata is valid and says what its desktop entry says: the same
# Japanese name, the same summary in both languages, the entry as its launchable; a
# screenshot is named. The entry, with the command filled in, is valid too.
#
#   metadata_test.sh SOURCE
set -euo pipefail
SOURCE=$1
METAINFO="$SOURCE/packaging/lumeko2.metainfo.xml"
TEMPLATE="$SOURCE/packaging/lumeko2.desktop.in"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

appstreamcli validate --no-net "$METAINFO" >"$WORK/validate.log" 2>&1 ||
    fail "the metadata is not valid: $(cat "$WORK/validate.log")"

sed 's|@LUMEKO2_EXEC@|/usr/games/lumeko2|' "$TEMPLATE" >"$WORK/lumeko2.desktop"
desktop-file-validate "$WORK/lumeko2.desktop" || fail "the desktop entry is not valid"

entry() { sed -n "s/^$1=//p" "$WORK/lumeko2.desktop"; }
# The text of the element $1 in language $2 (none: the untranslated one).
element() {
    if [ -n "$2" ]; then
        sed -n "s|^ *<$1 xml:lang=\"$2\">\(.*\)</$1>\$|\1|p" "$METAINFO"
    else
        sed -n "s|^ *<$1>\(.*\)</$1>\$|\1|p" "$METAINFO"
    fi
}
check() { # WHAT METAINFO ENTRY
    [ -n "$2" ] || fail "the metadata has no $1"
    [ "$2" = "$3" ] || fail "$1: the metadata says '$2', the desktop entry '$3'"
}
check "Japanese name" "$(element name ja)" "$(entry 'Name\[ja\]')"
check "name" "$(element name '')" "$(entry Name)"
check "Japanese summary" "$(element summary ja)" "$(entry 'Comment\[ja\]')"
check "summary" "$(element summary '')" "$(entry Comment)"
grep -qF '<launchable type="desktop-id">lumeko2.desktop</launchable>' "$METAINFO" ||
    fail "the metadata does not launch lumeko2.desktop"
grep -qE '<image type="source"[^>]*>https://[^<]+\.png</image>' "$METAINFO" || fail "no screenshot"
echo "metadata: passed"
