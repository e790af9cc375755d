#!/bin/bash
# Every man page source (docs/man/*.scd) was made into a page, and the page renders without a
# warning, with the sections a reader looks for; wavemix(1) describes every command and
# option that `wavemix --help` lists.
#
#   man_pages_test.sh BUILD SOURCE WAVEMIX
set -euo pipefail
BUILD=$1
SOURCE=$2
WAVEMIX=$3
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Without a UTF-8 locale (LANG unset, as on a fresh machine) the page renders without a warning
# and still reads: the Japanese words drop out, and a romanised form stands beside each.
no_locale_reads() {
    local page=$1 name=$2
    env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE -u LC_MESSAGES MANWIDTH=80 \
        man --warnings -l "$page" >"$WORK/$name.ascii" 2>"$WORK/warnings.ascii" ||
        fail "$name does not render without a locale"
    [ ! -s "$WORK/warnings.ascii" ] ||
        fail "$name renders with warnings without a locale: $(head -3 "$WORK/warnings.ascii")"
    # Japanese words (kana, kanji, full-width forms); a Latin-1 letter such as the acute accent
    # of one of the mixer's messages renders as it is.
    if LC_ALL=C.UTF-8 grep -qP '[\x{3040}-\x{30ff}\x{4e00}-\x{9fff}\x{ff00}-\x{ffef}]' "$page"; then
        grep -qE '"" \([a-z]+' "$WORK/$name.ascii" || fail "$name has a Japanese word with no romanised form"
        ! grep -qE '""($|[^ ]| [^(])' "$WORK/$name.ascii" || fail "$name shows an empty word: $(grep -E '""' "$WORK/$name.ascii")"
    fi
}

count=0
for source in "$SOURCE"/docs/man/*.scd; do
    name=$(basename "$source" .scd)
    page="$BUILD/man/$name"
    [ -s "$page" ] || fail "$name was not made from $source (is scdoc installed? make deps)"
    # Lintian renders in C.UTF-8 too: the pages carry Japanese words.
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$WORK/$name.txt" 2>"$WORK/warnings" ||
        fail "$name does not render"
    [ ! -s "$WORK/warnings" ] || fail "$name renders with warnings: $(cat "$WORK/warnings")"
    no_locale_reads "$page" "$name"
    for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
        grep -qx "$section" "$WORK/$name.txt" || fail "$name has no $section section"
    done
    count=$((count + 1))
done
[ "$count" -ge 2 ] || fail "only $count man pages"

# Every function of the C interface has its page, of its own or of its group (NAME lists it).
functions=$(grep -oE '^WAVEMIX_C_API [^(]*\b(wavemix_[a-z_]+)\(' "$SOURCE/include/wavemix/wavemix.h" |
    grep -oE 'wavemix_[a-z_]+\($' | tr -d '(')
[ "$(wc -w <<<"$functions")" -ge 15 ] || fail "the C header's functions were not found"
for function in $functions; do
    grep -lE "^$function(,| -)|, $function(,| -)" "$SOURCE"/docs/man/*.3.scd >/dev/null ||
        fail "$function has no man page"
    [ -f "$SOURCE/docs/man/$function.3.scd" ] || grep -q "^    $function:" "$SOURCE/cmake/Manuals.cmake" ||
        fail "man $function finds no page (add it to LUMEKO_MAN_ALIASES)"
done

# What the tool's help lists: its commands and every long option of the tool and each command.
text="$WORK/wavemix.1.txt"
commands=$("$WAVEMIX" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF > 1 && $1 != "Commands:" {print $1}')
[ -n "$commands" ] || fail "wavemix --help lists no commands"
options=$("$WAVEMIX" --help | grep -oE -- '--[a-z]+')
for command in $commands; do
    sed -n '/^COMMANDS/,/^[A-Z]/p' "$text" | grep -qE "^ +$command( |$)" ||
        fail "wavemix(1) does not describe the command $command"
    options+=" $("$WAVEMIX" "$command" --help | grep -oE -- '--[a-z]+')"
done
for option in $(echo "$options" | tr ' ' '\n' | sort -u); do
    grep -qE -- "(^|[ ,])$option( |,|$)" "$text" || fail "wavemix(1) does not describe $option"
done
echo "man pages: passed ($count)"
