#!/bin/bash
# The Debian packages as a Debian user gets them.
#
#   deb_test.sh SOURCE [JOBS]
#
# Builds the packages with `make deb` in a clean clone of SOURCE (its committed state), checks
# them with lintian, then runs their autopkgtest tests (debian/tests) on this machine with
# `autopkgtest ... -- null`: installed by apt-get, used (man pages, desktop entry, metadata, the
# README's library example, the toy as an ordinary user) and purged.
#
# Needs root (apt-get, useradd), and changes the machine's installed packages while it runs:
# meant for a fresh machine (CI). Packages of these names already installed make it stop.
set -euo pipefail

SOURCE=$(cd "$1" && pwd)
JOBS=${2:-$(nproc)}
PACKAGES=(lumeko2 wavemix libwavemix2 libwavemix-dev)

[ "$(id -u)" -eq 0 ] || { echo "deb_test.sh: needs root (apt-get, useradd)" >&2; exit 1; }
for p in "${PACKAGES[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
        echo "deb_test.sh: $p is already installed; purge it first" >&2
        exit 1
    fi
done

# fail reports the logs of $WORK (*.log) with the failure.
. "$SOURCE/tests/support/toy_x.sh"
WORK=$(mktemp -d /tmp/lumeko2-deb-XXXXXX)
# The purge test removes the packages; a run that fails before it leaves them for this.
cleanup() {
    local p
    for p in "${PACKAGES[@]}"; do
        if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
            DEBIAN_FRONTEND=noninteractive apt-get -y -q purge "${PACKAGES[@]}" >/dev/null 2>&1 || true
            break
        fi
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

# ---- Build, from a clean clone -------------------------------------------------------------
git clone --quiet --no-hardlinks "$SOURCE" "$WORK/clone"
DEBS="$WORK/debs"
make -C "$WORK/clone" deb DEB_DIR="$DEBS" JOBS="$JOBS" >"$WORK/build.log" 2>&1 ||
    fail "make deb failed"
[ -z "$(git -C "$WORK/clone" status --porcelain)" ] || fail "make deb changed the clone"
VERSION=$(dpkg-parsechangelog -l "$WORK/clone/debian/changelog" -S Version)
ARCH=$(dpkg --print-architecture)
files=()
for p in "${PACKAGES[@]}"; do
    f="$DEBS/${p}_${VERSION}_${ARCH}.deb"
    [ -f "$f" ] || fail "no package $p in $DEBS"
    files+=("$f")
done

# ---- lintian: no errors, and no warnings but those overridden with a reason in debian/ ------
lintian --fail-on error,warning --info "$DEBS"/*.changes >"$WORK/lintian.log" 2>&1 ||
    fail "lintian found errors or warnings"
# An override that no longer matches would hide nothing and let a new finding through unseen.
if grep -E 'unused-override|mismatched-override' "$WORK/lintian.log"; then
    fail "lintian: an override in debian/ matches nothing"
fi

# ---- Installed, used and purged: debian/tests ------------------------------------------------
# This machine is expendable (see above): the purge test, which breaks the testbed by removing
# what the others test, runs here too, last.
autopkgtest --ignore-restrictions=breaks-testbed --output-dir "$WORK/autopkgtest" \
    "${files[@]}" "$WORK/clone/" -- null \
    >"$WORK/autopkgtest.log" 2>&1 || {
    for out in "$WORK"/autopkgtest/*-stderr; do
        [ -s "$out" ] && { echo "--- ${out##*/}:"; tail -n 20 "$out"; } >&2
    done
    fail "autopkgtest failed"
}
cat "$WORK/autopkgtest/summary"
echo "deb: passed"
