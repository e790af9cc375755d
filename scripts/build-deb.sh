#!/usr/bin/env bash
# Builds the Debian packages (lumeko2, wavemix, libwavemix2, libwavemix-dev) into one folder.
#
#   scripts/build-deb.sh [OUT] [JOBS]     OUT defaults to build-deb
#
# dpkg-buildpackage builds inside the source tree and writes its products beside it, so the
# tree is first copied into OUT/source/ (the files git knows of, with local changes; all files
# when there is no git): the checkout stays clean and nothing is written outside OUT.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-build-deb}
jobs=${2:-$(nproc)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
case "$out/" in
"$root/") echo "build-deb.sh: OUT must not be the source tree itself" >&2; exit 2 ;;
esac

stage="$out/source"
rm -rf "$stage"
mkdir -p "$stage/lumeko2"
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Deleted but not yet committed files are left out, as a build of the tree would.
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar --null -T - -cf - | tar -xf - -C "$stage/lumeko2"
else
    tar --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$stage/lumeko2"
fi

rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
cd "$stage/lumeko2"
# No debug-symbol packages: the folder holds the four packages a user installs with *.deb.
DEB_BUILD_OPTIONS="parallel=$jobs noautodbgsym ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -b -us -uc
mv "$stage"/*.deb "$stage"/*.changes "$stage"/*.buildinfo "$out"/
rm -rf "$stage"
echo "The packages are in $out:"
(cd "$out" && ls -1 ./*.deb)
