#!/bin/bash
# scripts/install-deps.sh run by an ordinary user, on lists of its own: one package that is
# installed, one that is not.
#   - everything present: exits 0 and says nothing, asks no one;
#   - no sudo, sudo that refuses, sudo that wants a password with no terminal: names the
#     missing package (not the present one) and the apt-get line to run as root, exits 1;
#   - sudo that may: runs apt-get through `sudo -n` for the missing package only;
#   - an unknown list: exits 2.
# And every build dependency of the Debian packages is in a list `make deb` installs, and
# every development package of the toy's lists is a build dependency.
# Run as root, the script is run as the user nobody.
#
#   install_deps_test.sh SOURCE
set -euo pipefail
SOURCE=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
fail() { echo "FAIL: $*" >&2; exit 1; }

PRESENT=bash
MISSING=lumeko2-test-package-that-does-not-exist
mkdir -p "$WORK/scripts/deps"
cp "$SOURCE/scripts/install-deps.sh" "$WORK/scripts/"
printf '# always there\n%s\n' "$PRESENT" >"$WORK/scripts/deps/present.txt"
printf '%s  # never there\n' "$MISSING" >"$WORK/scripts/deps/missing.txt"

# PATH folders: every program of /usr/bin and /bin but sudo, and one with a fake sudo each.
mkdir "$WORK/nosudo"
for dir in /usr/bin /bin; do
    for program in "$dir"/*; do
        name=${program##*/}
        [ "$name" = sudo ] || [ -e "$WORK/nosudo/$name" ] || ln -s "$program" "$WORK/nosudo/$name"
    done
done
fake_sudo() { # NAME BODY
    mkdir "$WORK/$1"
    printf '#!/bin/sh\n%s\n' "$2" >"$WORK/$1/sudo"
    chmod 755 "$WORK/$1/sudo"
}
fake_sudo refusing 'echo "Sorry, user nobody may not run sudo." >&2; exit 1'
fake_sudo password '[ "$1" = -n ] && { echo "sudo: a password is required" >&2; exit 1; }
echo "asked for a password" >>'"$WORK"'/asked; exit 1'
fake_sudo allowed 'echo "$*" >>'"$WORK"'/sudo.log; exit 0'
chmod 777 "$WORK"

run_as_user() { # PATH LIST... ; output in $WORK/out, status in STATUS
    local path=$1
    shift
    local as_user=()
    [ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    set +e
    "${as_user[@]}" env -i PATH="$path" HOME="$WORK" bash "$WORK/scripts/install-deps.sh" "$@" \
        >"$WORK/out" 2>&1 </dev/null
    STATUS=$?
    set -e
}

run_as_user "$WORK/nosudo" present
[ "$STATUS" -eq 0 ] || fail "with everything present it exited $STATUS: $(cat "$WORK/out")"
[ ! -s "$WORK/out" ] || fail "with everything present it said: $(cat "$WORK/out")"
run_as_user "$WORK/allowed:$WORK/nosudo" present
[ ! -e "$WORK/sudo.log" ] || fail "with everything present it ran sudo $(cat "$WORK/sudo.log")"

for case in nosudo refusing password; do
    path="$WORK/nosudo"
    [ "$case" = nosudo ] || path="$WORK/$case:$path"
    run_as_user "$path" present missing
    [ "$STATUS" -eq 1 ] || fail "$case: exited $STATUS, not 1: $(cat "$WORK/out")"
    grep -q "^Missing Debian packages: $MISSING\$" "$WORK/out" || fail "$case: missing package not named: $(cat "$WORK/out")"
    [ "$(grep -cx "  apt-get update && apt-get install --no-install-recommends $MISSING" "$WORK/out")" -eq 1 ] ||
        fail "$case: no apt-get line for root: $(cat "$WORK/out")"
    if grep -qw "$PRESENT" "$WORK/out"; then fail "$case: names the installed $PRESENT"; fi
    grep -qiE 'command not found|Error 127' "$WORK/out" && fail "$case: a shell error: $(cat "$WORK/out")"
done
[ ! -e "$WORK/asked" ] || fail "sudo was asked for a password with no terminal"

run_as_user "$WORK/allowed:$WORK/nosudo" present missing
[ "$STATUS" -eq 0 ] || fail "with sudo allowed it exited $STATUS: $(cat "$WORK/out")"
grep -qE "^-n .*apt-get .*install .*$MISSING\$" "$WORK/sudo.log" ||
    fail "apt-get install was not run through sudo -n: $(cat "$WORK/sudo.log")"
if grep -qw "$PRESENT" "$WORK/sudo.log"; then fail "sudo was asked to install $PRESENT"; fi

run_as_user "$WORK/nosudo" nonsense
[ "$STATUS" -eq 2 ] || fail "an unknown list exited $STATUS, not 2"
# `make deb` installs the packages' build dependencies (debian/control) through the same
# step: each of them is in one of the lists it names.
lists=$(printf 'print-deb-deps:\n\t@echo $(DEB_DEPS)\n' | make -s -C "$SOURCE" -f Makefile -f - print-deb-deps)
[ -n "$lists" ] || fail "the Makefile names no lists for make deb"
listed=$(for list in $lists; do sed -e 's/#.*//' "$SOURCE/scripts/deps/$list.txt"; done)
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$SOURCE/debian/control" |
    sed -e 's/^Build-Depends://' -e '/^[A-Z]/d' | tr ',' '\n' |
    sed -e 's/(.*)//' -e 's/[[:space:]]//g' -e '/^$/d' -e 's/^debhelper-compat$/debhelper/')
[ -n "$build_depends" ] || fail "no Build-Depends in debian/control"
for p in $build_depends; do
    grep -qx "[[:space:]]*$p[[:space:]]*" <<<"$listed" ||
        fail "the build dependency $p is in none of the lists of make deb ($lists)"
done
# And the other way: every development package the toy's build needs is a build dependency,
# or the package build would miss it on a machine that has only those.
toy_lists=$(printf 'print-toy-deps:\n\t@echo $(TOY_DEPS)\n' | make -s -C "$SOURCE" -f Makefile -f - print-toy-deps)
for p in $(for list in $toy_lists; do sed -e 's/#.*//' "$SOURCE/scripts/deps/$list.txt"; done | grep -- '-dev$'); do
    grep -qx "$p" <<<"$build_depends" || fail "$p (in the toy's lists) is not in debian/control's Build-Depends"
done
echo "install-deps: passed"
