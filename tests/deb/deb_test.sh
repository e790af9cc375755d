#!/bin/bash
# The Debian packages as a Debian user gets them.
#
#   deb_test.sh SOURCE [JOBS]
#
# Builds the packages with `make deb` in a clean clone of SOURCE (its committed state), checks
# them with lintian and their contents, installs them with apt-get, checks the man pages, the
# desktop entry and the AppStream metadata, builds the README's library example against the
# -dev package with CMake and with pkg-config, starts the installed toy as an ordinary user
# under a private X server and closes it, then purges the packages and checks that nothing of
# theirs is left.
#
# Needs root (apt-get, useradd), and changes the machine's installed packages while it runs:
# meant for a fresh machine (CI). Packages of these names already installed make it stop.
set -euo pipefail

SOURCE=$(cd "$1" && pwd)
JOBS=${2:-$(nproc)}
PACKAGES=(lumeko2 wavemix libwavemix1 libwavemix-dev)

. "$SOURCE/tests/support/toy_x.sh"
. "$SOURCE/tests/support/readme.sh"

[ "$(id -u)" -eq 0 ] || { echo "deb_test.sh: needs root (apt-get, useradd)" >&2; exit 1; }
for p in "${PACKAGES[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
        echo "deb_test.sh: $p is already installed; purge it first" >&2
        exit 1
    fi
done

toy_x_begin /tmp/lumeko2-deb-XXXXXX
chmod 755 "$WORK"
INSTALLED=no
USER_NAME=""
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600)

deb_cleanup() {
    toy_x_cleanup_keep_work
    if [ "$INSTALLED" = yes ]; then
        "${apt[@]}" purge "${PACKAGES[@]}" >/dev/null 2>&1 || true
    fi
    if [ -n "$USER_NAME" ]; then
        userdel -r "$USER_NAME" >/dev/null 2>&1 || true
    fi
    rm -rf "$WORK"
}
toy_x_cleanup_keep_work() {
    local work=$WORK
    WORK=""
    toy_x_cleanup
    WORK=$work
}
trap deb_cleanup EXIT

# ---- Build, from a clean clone -------------------------------------------------------------
git clone --quiet --no-hardlinks "$SOURCE" "$WORK/clone"
DEBS="$WORK/debs"
make -C "$WORK/clone" deb DEB_DIR="$DEBS" JOBS="$JOBS" >"$WORK/build.log" 2>&1 ||
    fail "make deb failed"
[ -z "$(git -C "$WORK/clone" status --porcelain)" ] || fail "make deb changed the clone"
VERSION=$(dpkg-parsechangelog -l "$WORK/clone/debian/changelog" -S Version)
ARCH=$(dpkg --print-architecture)
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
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

# ---- What each package holds ---------------------------------------------------------------
contents() { dpkg-deb --contents "$DEBS/${1}_${VERSION}_${ARCH}.deb" | awk '{print $6 ($7 ? " " $7 " " $8 : "")}'; }
expect() { # PACKAGE PATH...
    local p=$1 path
    shift
    contents "$p" >"$WORK/contents-$p.txt"
    for path in "$@"; do
        grep -qxF "$path" "$WORK/contents-$p.txt" || fail "$p does not hold $path"
    done
}
expect lumeko2 "./usr/games/lumeko2 -> ../lib/games/lumeko2/lumeko2" \
    ./usr/lib/games/lumeko2/lumeko2 ./usr/lib/games/lumeko2/1.wav ./usr/lib/games/lumeko2/2.wav \
    ./usr/share/applications/lumeko2.desktop \
    ./usr/share/metainfo/example.lumeko2.lumeko2.metainfo.xml \
    ./usr/share/icons/hicolor/48x48/apps/lumeko2.png ./usr/share/man/man6/lumeko2.6.gz
expect wavemix ./usr/bin/wavemix ./usr/share/man/man1/wavemix.1.gz \
    ./usr/bin/wavemix-channels ./usr/share/man/man1/wavemix-channels.1.gz
expect libwavemix1 "./usr/lib/$MULTIARCH/libwavemix.so.1 -> libwavemix.so.1.0.0"
expect libwavemix-dev ./usr/include/wavemix/WaveMix.h "./usr/lib/$MULTIARCH/libwavemix.a" \
    "./usr/lib/$MULTIARCH/libwavemix.so -> libwavemix.so.1" \
    "./usr/lib/$MULTIARCH/cmake/wavemix/wavemixConfig.cmake" \
    "./usr/lib/$MULTIARCH/pkgconfig/wavemix.pc"
# Every program shipped has its man page.
for p in lumeko2 wavemix; do
    for prog in $(grep -E '^\./usr/(bin|games)/[^/ ]+' -o "$WORK/contents-$p.txt"); do
        name=${prog##*/}
        grep -qE "^\./usr/share/man/man[16]/$name\.[16]\.gz$" "$WORK/contents-$p.txt" ||
            fail "$p ships $name without its man page"
    done
done

# ---- Install -------------------------------------------------------------------------------
# Every directory the packages hold, and whether it was there before: purge must leave those
# that were not.
cat "$WORK"/contents-*.txt | sed -e 's/ -> .*//' -e 's|^\.||' -e 's|/$||' | grep -v '^$' |
    sort -u >"$WORK/paths.txt"
: >"$WORK/dirs-before.txt"
while read -r path; do
    [ -d "$path" ] && echo "$path" >>"$WORK/dirs-before.txt"
done <"$WORK/paths.txt"

INSTALLED=yes
"${apt[@]}" install --no-install-recommends "${files[@]}" >"$WORK/apt-install.log" 2>&1 ||
    fail "apt-get install of the packages failed"
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" | grep -qx 'install ok installed' || fail "$p is not installed"
done

# ---- Man pages: found by man, rendered without a warning, in UTF-8 and with no locale --------
for page in 6:lumeko2 1:wavemix 1:wavemix-channels; do
    path=$(man -w "${page%%:*}" "${page#*:}" 2>/dev/null) || fail "man does not find ${page#*:}(${page%%:*})"
    [ "$path" = "/usr/share/man/man${page%%:*}/${page#*:}.${page%%:*}.gz" ] || fail "man finds $path"
    for locale in C.UTF-8 ""; do
        env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE ${locale:+LC_ALL=$locale} MANWIDTH=80 \
            man --warnings -l "$path" >"$WORK/man.txt" 2>"$WORK/man-warnings.log" ||
            fail "${page#*:}(${page%%:*}) does not render (${locale:-no locale})"
        [ ! -s "$WORK/man-warnings.log" ] || fail "${page#*:}(${page%%:*}) renders with warnings (${locale:-no locale})"
        grep -q "^NAME" "$WORK/man.txt" || fail "${page#*:}(${page%%:*}) has no NAME (${locale:-no locale})"
    done
done

for program in wavemix wavemix-channels; do
    "/usr/bin/$program" --version >"$WORK/version.log" 2>&1 || fail "the installed $program does not run"
done

# ---- Desktop entry and AppStream metadata --------------------------------------------------
DESKTOP=/usr/share/applications/lumeko2.desktop
METAINFO=/usr/share/metainfo/example.lumeko2.lumeko2.metainfo.xml
desktop-file-validate "$DESKTOP" >"$WORK/desktop.log" 2>&1 || fail "the desktop entry is not valid"
grep -qx 'Exec=/usr/games/lumeko2' "$DESKTOP" || fail "the desktop entry does not start /usr/games/lumeko2"
appstreamcli validate --no-net "$METAINFO" >"$WORK/appstream.log" 2>&1 || fail "the metadata is not valid"
grep -qF '<name xml:lang="ja">Ｌｕｍｅｋｏ２</name>' "$METAINFO" || fail "no Japanese name"
grep -q '<summary xml:lang="ja">' "$METAINFO" || fail "no Japanese summary"
grep -q '<screenshot type="default">' "$METAINFO" || fail "no screenshot"
grep -qF '<launchable type="desktop-id">lumeko2.desktop</launchable>' "$METAINFO" ||
    fail "the metadata does not name the desktop entry"

# ---- The -dev package: the README's example, with CMake and with pkg-config ----------------
SOUND=/usr/lib/games/lumeko2/1.wav
export WAVEOUT_DRIVER=null
mkdir -p "$WORK/example"
cd "$WORK/example"
readme_block "$SOURCE/README.md" 'A program that plays a file twice' >app.cpp ||
    fail "no example program in the README"
{
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(app CXX)'
    echo 'set(CMAKE_CXX_STANDARD 20)'
    echo 'add_executable(app app.cpp)'
    readme_block "$SOURCE/README.md" 'With CMake:'
    echo 'add_executable(app_static app.cpp)'
    echo 'target_link_libraries(app_static PRIVATE wavemix::static)'
} >CMakeLists.txt
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH LD_LIBRARY_PATH
cmake -S . -B build -G Ninja >"$WORK/example-cmake.log" 2>&1 || fail "find_package(wavemix) failed"
cmake --build build >>"$WORK/example-cmake.log" 2>&1 || fail "the example did not build with CMake"
readelf -d build/app | grep -q 'NEEDED.*\[libwavemix.so.1\]' || fail "wavemix::wavemix is not the shared library"
build/app "$SOUND" >>"$WORK/example-run.log" 2>&1 || fail "the CMake example failed"
build/app_static "$SOUND" >>"$WORK/example-run.log" 2>&1 || fail "the static CMake example failed"
build/app /nonexistent.wav >>"$WORK/example-run.log" 2>&1 && fail "the example played a missing file"
# The README's pkg-config commands, one after the other, each making a.out.
readme_block "$SOURCE/README.md" 'With pkg-config' | sed -e ':a' -e '/\\$/N; s/\\\n//; ta' >pc-commands.sh
[ "$(grep -c . pc-commands.sh)" -ge 2 ] || fail "the README has no pkg-config commands"
while read -r command; do
    rm -f a.out
    bash -c "$command" >>"$WORK/example-pc.log" 2>&1 || fail "the README's command failed: $command"
    ./a.out "$SOUND" >>"$WORK/example-run.log" 2>&1 || fail "the program of '$command' failed"
done <pc-commands.sh
cd "$WORK"

# ---- The installed toy, as an ordinary user ------------------------------------------------
USER_NAME=lumeko2test$$
useradd --create-home --shell /bin/bash "$USER_NAME"
USER_HOME=$(getent passwd "$USER_NAME" | cut -d: -f6)
USER_RUNTIME="$WORK/runtime"
mkdir -m 700 "$USER_RUNTIME"
chown "$USER_NAME:" "$USER_RUNTIME"
toy_x_start_server
trap deb_cleanup EXIT
# A login's environment, not root's: the user's own home, runtime folder and search path.
toy_x_run setpriv --reuid="$USER_NAME" --regid="$(id -g "$USER_NAME")" --init-groups \
    env -i HOME="$USER_HOME" USER="$USER_NAME" LOGNAME="$USER_NAME" LANG=C.UTF-8 \
    PATH=/usr/local/bin:/usr/bin:/bin:/usr/games DISPLAY="$DISPLAY" \
    XDG_RUNTIME_DIR="$USER_RUNTIME" WAVEOUT_DRIVER=null lumeko2
main=$(toy_x_main_window) || fail "the installed toy's window did not show"
[ "$(readlink "/proc/$TOY_PID/exe")" = /usr/lib/games/lumeko2/lumeko2 ] ||
    fail "the toy does not run from /usr/lib/games/lumeko2"
[ "$(stat -c %U "/proc/$TOY_PID")" = "$USER_NAME" ] || fail "the toy does not run as $USER_NAME"
close_window "$main"
box=$(visible_window "$TOY_TITLE") || fail "no closing line"
answer_box "$box"
toy_x_expect_exit 0 "after its window closed"
[ -f "$USER_HOME/.local/share/lumeko2/my.dat" ] || fail "the record was not written into the user's data folder"
[ "$(stat -c %U "$USER_HOME/.local/share/lumeko2/my.dat")" = "$USER_NAME" ] || fail "the record is not the user's"
[ ! -e /usr/lib/games/lumeko2/my.dat ] || fail "a record was written into the toy's folder"
xvfb_stop

# ---- Purge: nothing of the packages is left ------------------------------------------------
"${apt[@]}" purge "${PACKAGES[@]}" >"$WORK/apt-purge.log" 2>&1 || fail "apt-get purge failed"
INSTALLED=no
for p in "${PACKAGES[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
        fail "$p is still known to dpkg after the purge: $(dpkg-query -W -f='${Status}' "$p")"
    fi
done
while read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then
        grep -qxF "$path" "$WORK/dirs-before.txt" || fail "$path is left after the purge"
    fi
done <"$WORK/paths.txt"
for left in /usr/lib/games/lumeko2 /usr/share/doc/lumeko2 /usr/share/doc/wavemix \
            /usr/share/doc/libwavemix1 /usr/share/doc/libwavemix-dev /etc/lumeko2; do
    [ ! -e "$left" ] || fail "$left is left after the purge"
done
echo "deb: passed"
