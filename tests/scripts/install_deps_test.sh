#!/bin/bash
# scripts/install-deps.sh run by an ordinary user, on control files of its own: build
# dependencies of which one is installed and one is not, a test-only one (<!nocheck>) and a
# development-only one (<pkg.lumeko2.dev>) that are not, and a toy's run-time dependency that is
# not.
#   - everything present: exits 0 and says nothing, asks no one;
#   - no sudo, sudo that refuses, sudo that wants a password with no terminal: names the
#     missing package (not the present one) and the apt-get line to run as root, exits 1;
#   - sudo that may: runs apt-get build-dep through `sudo -n` on the tree;
#   - everything: the development-only package is asked for, with the profile that names it;
#   - the toy alone: the test-only and development-only packages are left out, the run-time
#     one installed by name;
#   - no dpkg-dev to read the list: it is named, and installed first and alone;
#   - an unknown set: exits 2.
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
CHECK_ONLY=lumeko2-test-check-package-that-does-not-exist
DEV_ONLY=lumeko2-test-dev-package-that-does-not-exist
RUNTIME=lumeko2-test-runtime-package-that-does-not-exist
tree() { # NAME BUILD-DEPENDS DEPENDS: a tree of the script and a control file
    mkdir -p "$WORK/$1/scripts" "$WORK/$1/debian"
    cp "$SOURCE/scripts/install-deps.sh" "$WORK/$1/scripts/"
    printf 'Source: t\n# a comment\nBuild-Depends: %s\n\nPackage: other\nArchitecture: any\nDepends: %s\n\nPackage: lumeko2\nArchitecture: any\nDepends: %s, ${misc:Depends},\n ${shlibs:Depends}\nDescription: t\n' \
        "$2" "$MISSING" "$3" >"$WORK/$1/debian/control"
}
# build-essential, which the script also asks for, is there on a machine that runs the suite.
tree present "$PRESENT" "$PRESENT"
tree missing "$PRESENT,
# the one missing
 $MISSING" "$PRESENT"
tree toy "$PRESENT, $CHECK_ONLY <!nocheck>, $DEV_ONLY <pkg.lumeko2.dev>" "$RUNTIME"

# PATH folders: every program of /usr/bin and /bin but sudo, and one with a fake sudo each.
mkdir "$WORK/nosudo"
for dir in /usr/bin /bin; do
    for program in "$dir"/*; do
        name=${program##*/}
        [ "$name" = sudo ] || [ -e "$WORK/nosudo/$name" ] || ln -s "$program" "$WORK/nosudo/$name"
    done
done
# The same, as on a machine without dpkg-dev.
mkdir "$WORK/nodpkgdev"
for program in "$WORK"/nosudo/*; do
    case ${program##*/} in dpkg-checkbuilddeps | dpkg-buildpackage) ;; *) cp -P "$program" "$WORK/nodpkgdev/" ;; esac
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

run_as_user() { # PATH TREE [SET] ; output in $WORK/out, status in STATUS
    local path=$1 tree=$2
    shift 2
    local as_user=()
    [ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    set +e
    "${as_user[@]}" env -i PATH="$path" HOME="$WORK" bash "$WORK/$tree/scripts/install-deps.sh" "$@" \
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
    run_as_user "$path" missing
    [ "$STATUS" -eq 1 ] || fail "$case: exited $STATUS, not 1: $(cat "$WORK/out")"
    grep -q "^Missing Debian packages: $MISSING\$" "$WORK/out" || fail "$case: missing package not named: $(cat "$WORK/out")"
    [ "$(grep -cx "  apt-get update && apt-get build-dep --no-install-recommends -P pkg.lumeko2.dev $WORK/missing" "$WORK/out")" -eq 1 ] ||
        fail "$case: no apt-get line for root: $(cat "$WORK/out")"
    if grep -qw "$PRESENT" "$WORK/out"; then fail "$case: names the installed $PRESENT"; fi
    grep -qiE 'command not found|Error 127' "$WORK/out" && fail "$case: a shell error: $(cat "$WORK/out")"
done
[ ! -e "$WORK/asked" ] || fail "sudo was asked for a password with no terminal"

run_as_user "$WORK/allowed:$WORK/nosudo" missing
[ "$STATUS" -eq 0 ] || fail "with sudo allowed it exited $STATUS: $(cat "$WORK/out")"
grep -qE "^-n .*apt-get .*build-dep .*-P pkg\.lumeko2\.dev $WORK/missing\$" "$WORK/sudo.log" ||
    fail "apt-get build-dep was not run through sudo -n: $(cat "$WORK/sudo.log")"
if grep -qE ' install ' "$WORK/sudo.log"; then fail "sudo was asked to install a run-time package"; fi

# The toy alone: its run-time package by name, and the build dependencies without the
# test-only one (which dpkg-checkbuilddeps, told the profile, does not ask for).
run_as_user "$WORK/nosudo" toy toy
[ "$STATUS" -eq 1 ] || fail "toy: exited $STATUS, not 1: $(cat "$WORK/out")"
grep -q "^Missing Debian packages: $RUNTIME\$" "$WORK/out" || fail "toy: the run-time package not named: $(cat "$WORK/out")"
[ "$(grep -cx "  apt-get update && apt-get install --no-install-recommends $RUNTIME" "$WORK/out")" -eq 1 ] ||
    fail "toy: no apt-get line for root: $(cat "$WORK/out")"
if grep -q -e "$CHECK_ONLY" -e "$DEV_ONLY" -e build-dep "$WORK/out"; then
    fail "toy: asks for the test-only or the development-only package"
fi
run_as_user "$WORK/nosudo" toy
grep -q "^Missing Debian packages: .*$CHECK_ONLY" "$WORK/out" ||
    fail "everything: the test-only package not named: $(cat "$WORK/out")"
grep -q "^Missing Debian packages: .*$DEV_ONLY" "$WORK/out" ||
    fail "everything: the development-only package not named: $(cat "$WORK/out")"

# No dpkg-dev: named with the lines that bring it and then the rest; with sudo, installed
# first, by itself.
run_as_user "$WORK/nodpkgdev" missing
[ "$STATUS" -eq 1 ] || fail "no dpkg-dev: exited $STATUS, not 1: $(cat "$WORK/out")"
grep -q "^Missing Debian packages: dpkg-dev" "$WORK/out" || fail "no dpkg-dev: not named: $(cat "$WORK/out")"
grep -qx "  apt-get update && apt-get install --no-install-recommends dpkg-dev && apt-get build-dep --no-install-recommends -P pkg.lumeko2.dev $WORK/missing" "$WORK/out" ||
    fail "no dpkg-dev: no apt-get line for root: $(cat "$WORK/out")"
rm -f "$WORK/sudo.log"
run_as_user "$WORK/allowed:$WORK/nodpkgdev" missing
calls=$(grep -vx -- '-n true' "$WORK/sudo.log") # whether sudo may, asked first
sed -n 1p <<<"$calls" | grep -qE "^-n .*apt-get .* update\$" &&
    sed -n 2p <<<"$calls" | grep -qE "^-n .*apt-get .* install --no-install-recommends dpkg-dev\$" ||
    fail "no dpkg-dev: not installed first: $(cat "$WORK/sudo.log")"

run_as_user "$WORK/nosudo" present nonsense
[ "$STATUS" -eq 2 ] || fail "an unknown set exited $STATUS, not 2"
echo "install-deps: passed"
