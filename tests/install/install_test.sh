#!/bin/bash
# The build installed into a temporary prefix and used from outside the source tree.
#
#   install_test.sh package BUILD SOURCE ICON_CHECK [FLAGS]
#     the files in place; the archive defines no name outside namespace wavemix that the
#     shared library does not export, and the shared library exports nothing its headers do not
#     declare; a small program built against the installed library
#     with CMake (shared and static) and with pkg-config loads and converts a wave exactly as
#     the installed tool does, with functions of its own named like the mixer's insides and a
#     file that includes X11's headers with the mixer's; the installed C example builds with
#     pkg-config, shared and static, and it and the Python example play; the prefix still
#     works once moved;
#     installed into /usr the pkg-config file names /usr itself; the desktop entry is valid;
#     the theme icons are the toy's icon enlarged without smoothing.
#   install_test.sh toy BUILD SOURCE ICON_CHECK
#     the installed toy, started through its link (bin/lumeko2 in the default layout) under
#     a private X server, shows its window and, once closed, writes its record file into its
#     own folder (not beside the link, not into the current folder).
#
# FLAGS are extra compiler and linker flags for the programs built here (the sanitizers).
set -euo pipefail

MODE=$1
BUILD=$2
SOURCE=$3
ICON_CHECK=$4
FLAGS=${5:-}

. "$SOURCE/tests/support/toy_x.sh"
toy_x_begin /tmp/wavemix-install-XXXXXX

# Nothing of the caller's may lead the builds here to another copy of the package.
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH LD_LIBRARY_PATH CPATH LIBRARY_PATH
export WINDIR="$WORK/settings"
mkdir -p "$WINDIR"

# The layout the build was configured with: the default one, or the package build's (its
# libraries in the multiarch folder, the toy where Debian keeps games).
cached() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
LIB=$(cached CMAKE_INSTALL_LIBDIR)
TOY=$(cached LUMEKO2_TOY_DIR)
LINK=$(cached LUMEKO2_LINK_DIR)
[ -n "$LIB" ] && [ -n "$TOY" ] && [ -n "$LINK" ] || fail "no install layout in $BUILD/CMakeCache.txt"

PREFIX="$WORK/prefix"
# What a build folder of an older tree holds there is not this install's doing.
touch "$WORK/before-install"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || fail "cmake --install failed"
# A build for a system package gives its programs no search path (its library lies where the
# loader looks); installed into a prefix of the test's, they are told where it is.
if [ "$(cached LUMEKO2_PACKAGED)" = ON ]; then
    export LD_LIBRARY_PATH="$PREFIX/$LIB"
fi

for f in bin/wavemix bin/wavemix-channels "$LIB/libwavemix.a" "$LIB/libwavemix.so" \
         "$LIB/libwavemix.so.2" include/wavemix/WaveMix.h "$LIB/cmake/wavemix/wavemixConfig.cmake" \
         "$LIB/cmake/wavemix/wavemixConfigVersion.cmake" "$LIB/pkgconfig/wavemix.pc" \
         "$TOY/lumeko2" "$TOY/1.wav" "$TOY/2.wav" \
         share/applications/lumeko2.desktop share/metainfo/example.lumeko2.lumeko2.metainfo.xml \
         share/man/man6/lumeko2.6 share/man/man1/wavemix.1; do
    [ -e "$PREFIX/$f" ] || fail "$f was not installed"
done
"$PREFIX/bin/wavemix-channels" --version | grep -q '^wavemix-channels ' ||
    fail "the installed wavemix-channels does not run"
[ -L "$PREFIX/$LINK/lumeko2" ] || fail "$LINK/lumeko2 is not a link"
# Relative, so that the prefix can move: ../lib/lumeko2/lumeko2 in the default layout.
[ "$(readlink "$PREFIX/$LINK/lumeko2")" = "$(realpath -m -s --relative-to="/$LINK" "/$TOY/lumeko2")" ] ||
    fail "$LINK/lumeko2 points to $(readlink "$PREFIX/$LINK/lumeko2")"

package_test() {
    readelf -d "$PREFIX/$LIB/libwavemix.so" | grep -q 'Library soname: \[libwavemix.so.2\]' ||
        fail "libwavemix.so has no SONAME libwavemix.so.2"
    # The names a library defines for others, less those of its own namespace and the standard
    # library's (told by their mangled prefix: "_ZN7wavemix", "_ZNSt", "_ZTISt"...) and the names
    # the compiler and the sanitizers make ("__...", "DW.ref...", operator new), demangled.
    outside_names() {
        nm "$@" --defined-only | awk 'NF >= 3 && $2 ~ /^[A-Z]$/ { print $3 }' |
            grep -Ev '^(__|DW\.ref\.)|^_Z(T[IVST]|GV|Z)?N?[KVrRO]*(7wavemix|S[tabsiod]|9__gnu_cxx)|^_Z(nw|na|dl|da)' |
            c++filt | sort -u
    }
    outside_names -D "$PREFIX/$LIB/libwavemix.so.2" >"$WORK/exported.txt"
    outside_names "$PREFIX/$LIB/libwavemix.a" >"$WORK/archive.txt"
    grep -q '^WaveMixPlay(MixPlayParams\*)$' "$WORK/exported.txt" || fail "WaveMixPlay is not exported"
    # The shipped programs run on the shipped library (wavemix itself is static: it mixes on
    # the manual device, which stays inside the library).
    for program in "$TOY/lumeko2" bin/wavemix-channels; do
        readelf -d "$PREFIX/$program" | grep -q 'NEEDED.*\[libwavemix.so.2\]' ||
            fail "$program does not run on libwavemix.so.2"
        # One message queue: a copy of the library's own beside it would never see the mixer's
        # messages.
        if nm -C "$PREFIX/$program" 2>/dev/null | grep -qE ' [TtWw] wavemix::(PostMessageA|DispatchPendingMessages|waveOutOpen)\('; then
            fail "$program holds a copy of the library's message queues or device"
        fi
    done
    # The archive also holds the inline members and typeinfo of the records the headers
    # declare, which the shared library keeps to itself.
    declared=$(grep -rhoE '^(struct|class)( WAVEMIX_API)? [A-Za-z_]+' "$PREFIX/include/wavemix" |
        awk '{ print $NF }' | sort -u | paste -sd '|')
    comm -23 "$WORK/archive.txt" "$WORK/exported.txt" |
        grep -Ev "^((typeinfo|typeinfo name|vtable) for )?($declared)(::|\$)" >"$WORK/archive-only.txt" || true
    [ ! -s "$WORK/archive-only.txt" ] ||
        fail "libwavemix.a defines names outside its namespace: $(head -5 "$WORK/archive-only.txt" | tr '\n' ' ')"
    cmp -s "$SOURCE/resources/sounds/1.wav" "$PREFIX/$TOY/1.wav" || fail "1.wav differs"
    cmp -s "$SOURCE/resources/sounds/2.wav" "$PREFIX/$TOY/2.wav" || fail "2.wav differs"

    # The program's source, copied out of the source tree and built there.
    cp -r "$SOURCE/tests/install/consumer" "$WORK/consumer"
    WAVE="$SOURCE/tests/fixtures/wave/pcm_2ch_16bit_44100.wav"
    export WAVEOUT_DRIVER=null

    # What the installed tool makes of the wave at 22050 samples a second: the reference.
    "$PREFIX/bin/wavemix" convert --rate 22 "$WAVE" "$WORK/tool.wav" >"$WORK/tool.log" 2>&1 ||
        fail "the installed wavemix could not convert"
    tail -c +45 "$WORK/tool.wav" >"$WORK/tool.raw"
    EXPECTED_SIZE=$(stat -c %s "$WORK/tool.raw")

    check_consumer() { # NAME PROGRAM...
        local name=$1
        shift
        local out
        out=$("$@" "$WAVE" "$WORK/$name.raw" 22 2>"$WORK/$name.log") ||
            fail "$name failed: $out"
        [ "$out" = "$EXPECTED_SIZE" ] || fail "$name converted to $out bytes, not $EXPECTED_SIZE"
        cmp -s "$WORK/$name.raw" "$WORK/tool.raw" || fail "$name converted other samples"
        # A mixer failure reaches the program as the mixer's exception.
        out=$("$@" "$WORK/missing.wav" "$WORK/none.raw" 2>>"$WORK/$name.log") && fail "$name loaded a missing file"
        [ "$out" = "error: Failed to open wave file $WORK/missing.wav" ] || fail "$name said: $out"
    }

    # With CMake.
    cmake -S "$WORK/consumer" -B "$WORK/consumer-build" -G Ninja \
        -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_CXX_FLAGS="$FLAGS" \
        -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" >"$WORK/cmake-configure.log" 2>&1 ||
        fail "find_package(wavemix) failed"
    cmake --build "$WORK/consumer-build" >"$WORK/cmake-build.log" 2>&1 ||
        fail "the program did not build with CMake"
    readelf -d "$WORK/consumer-build/consumer_shared" | grep -q 'NEEDED.*\[libwavemix.so.2\]' ||
        fail "wavemix::wavemix is not the shared library"
    if readelf -d "$WORK/consumer-build/consumer_static" | grep -q 'libwavemix'; then
        fail "wavemix::static needs the shared library"
    fi
    check_consumer cmake-shared "$WORK/consumer-build/consumer_shared"
    check_consumer cmake-static "$WORK/consumer-build/consumer_static"

    # With pkg-config.
    export PKG_CONFIG_PATH="$PREFIX/$LIB/pkgconfig"
    pkg-config --exists wavemix || fail "pkg-config does not find wavemix"
    # Only the include folder: the headers are named <wavemix/...>, so a program's own
    # platform/... headers cannot meet the mixer's.
    read -r -a cflags <<<"$(pkg-config --cflags wavemix)"
    [ "${#cflags[@]}" = 1 ] && [ "$(cd "${cflags[0]#-I}" && pwd -P)" = "$(cd "$PREFIX/include" && pwd -P)" ] ||
        fail "pkg-config --cflags names ${cflags[*]}, not the include folder alone"
    # shellcheck disable=SC2046
    c++ -std=c++17 $FLAGS "$WORK"/consumer/*.cpp -o "$WORK/pc-shared" \
        $(pkg-config --cflags --libs wavemix) >"$WORK/pc-build.log" 2>&1 ||
        fail "the program did not build with pkg-config"
    check_consumer pc-shared env LD_LIBRARY_PATH="$PREFIX/$LIB" "$WORK/pc-shared"
    STATIC_LIBS=$(pkg-config --static --libs wavemix | sed 's/-lwavemix\b/-l:libwavemix.a/')
    # shellcheck disable=SC2046,SC2086
    c++ -std=c++17 $FLAGS "$WORK"/consumer/*.cpp -o "$WORK/pc-static" \
        $(pkg-config --cflags wavemix) $STATIC_LIBS >>"$WORK/pc-build.log" 2>&1 ||
        fail "the program did not build statically with pkg-config"
    check_consumer pc-static "$WORK/pc-static"

    # Every name the shared library exports is one its installed headers declare: no test hook,
    # and no C++ type outside namespace wavemix but the mixer's own exception.
    nm -DC --defined-only "$PREFIX/$LIB/libwavemix.so.2" | cut -d' ' -f3- |
        grep -Ev '^((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?(std|__gnu_cxx)::|^[a-z_ ]+ (std|__gnu_cxx)::|^operator (new|delete)' \
            >"$WORK/exports.txt"
    while read -r name; do
        case "$name" in
        "typeinfo for "* | "typeinfo name for "* | "vtable for "*)
            type=${name##* for }
            [ "$type" = EWaveMixError ] || [ "${type#wavemix::}" != "$type" ] ||
                fail "the library exports a global type: $name"
            declared=${type##*::}
            ;;
        *) declared=${name%%(*} && declared=${declared##*::} ;;
        esac
        grep -rqw -- "$declared" "$PREFIX/include/wavemix" || fail "the library exports $name, which no header declares"
    done <"$WORK/exports.txt"
    grep -qx 'wavemix_play' "$WORK/exports.txt" || fail "the C interface is not exported"
    ! grep -E '(BeepCount|PendingMessageCount)\(' "$WORK/exports.txt" || fail "a test hook is exported"

    # The headers speak to a program of the library's users, and ask for C++17 alone.
    ! grep -rniE '\btoy\b|form library|qt bridge|ManualDevice' "$PREFIX/include/wavemix" ||
        fail "the installed headers speak of this build's insides"
    grep -q 'INTERFACE_COMPILE_FEATURES "cxx_std_17"' "$PREFIX/$LIB/cmake/wavemix/wavemixTargets.cmake" ||
        fail "the CMake package does not ask for C++17 alone"

    # The installed examples, built from where they are installed as their comments say: the C
    # one as strict C99 against the shared and the static library, and run; the Python one run
    # on the installed shared library.
    EXAMPLES="$PREFIX/share/doc/libwavemix-dev/examples"
    for f in play_two.c play_two.py play_twice.cpp; do
        [ -f "$EXAMPLES/$f" ] || fail "the example $f was not installed"
    done
    C_FLAGS=(-std=c99 -Wall -Wextra -pedantic -Werror)
    # shellcheck disable=SC2046,SC2086
    cc "${C_FLAGS[@]}" $FLAGS "$EXAMPLES/play_two.c" -o "$WORK/c-shared" \
        $(pkg-config --cflags --libs wavemix) >"$WORK/c-build.log" 2>&1 ||
        fail "the C example did not build: $(tail -3 "$WORK/c-build.log")"
    # shellcheck disable=SC2046,SC2086
    cc "${C_FLAGS[@]}" $FLAGS "$EXAMPLES/play_two.c" -o "$WORK/c-static" \
        $(pkg-config --cflags wavemix) $STATIC_LIBS >>"$WORK/c-build.log" 2>&1 ||
        fail "the C example did not build statically: $(tail -3 "$WORK/c-build.log")"
    if readelf -d "$WORK/c-static" | grep -q 'libwavemix'; then
        fail "the static C example needs the shared library"
    fi
    TWO=("$SOURCE/resources/sounds/2.wav" "$SOURCE/resources/sounds/1.wav")
    for program in "env LD_LIBRARY_PATH=$PREFIX/$LIB $WORK/c-shared" "$WORK/c-static" \
                   "env LD_LIBRARY_PATH=$PREFIX/$LIB ${LUMEKO_UNINSTRUMENTED_ENV:-} python3 $EXAMPLES/play_two.py"; do
        # shellcheck disable=SC2086
        out=$($program "${TWO[@]}" 2>"$WORK/example.log") || fail "'$program' failed: $(cat "$WORK/example.log")"
        [ "$(sort <<<"$out")" = "$(printf 'channel 0 finished\nchannel 1 finished')" ] ||
            fail "'$program' said: $out"
        # shellcheck disable=SC2086
        if WAVEOUT_DRIVER=none $program "${TWO[@]}" >/dev/null 2>"$WORK/example.log"; then
            fail "'$program' played without a device"
        fi
        grep -q 'No wave output devices available' "$WORK/example.log" ||
            fail "'$program' without a device said: $(cat "$WORK/example.log")"
    done

    # The prefix still works once moved: both files find it from where they are.
    MOVED="$WORK/moved"
    mv "$PREFIX" "$MOVED"
    export PKG_CONFIG_PATH="$MOVED/$LIB/pkgconfig"
    for flag in $(pkg-config --cflags-only-I wavemix); do
        [ -d "${flag#-I}" ] || fail "pkg-config names $flag after the move"
    done
    cmake -S "$WORK/consumer" -B "$WORK/consumer-moved" -G Ninja -DCMAKE_PREFIX_PATH="$MOVED" \
        -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" \
        >"$WORK/cmake-moved.log" 2>&1 || fail "find_package(wavemix) failed after the move"
    cmake --build "$WORK/consumer-moved" --target consumer_shared >>"$WORK/cmake-moved.log" 2>&1 ||
        fail "the program did not build after the move"
    mv "$MOVED" "$PREFIX"

    # Into a system prefix the file names that prefix, so that pkg-config recognises its
    # folders as the system's and names none in the flags.
    # Beside it another install of the same build folder, as `ctest -j` runs them: each writes
    # its own file.
    DESTDIR="$WORK/root" cmake --install "$BUILD" --prefix /usr >"$WORK/install-usr.log" 2>&1 &
    local usr_install=$!
    cmake --install "$BUILD" --prefix "$WORK/other" >"$WORK/install-other.log" 2>&1 ||
        fail "cmake --install beside another failed"
    wait "$usr_install" || fail "cmake --install --prefix /usr failed"
    [ "$(PKG_CONFIG_PATH="$WORK/other/$LIB/pkgconfig" pkg-config --variable=prefix wavemix)" -ef "$WORK/other" ] ||
        fail "the install beside another got a wavemix.pc for another prefix"
    [ -z "$(find "$BUILD/packaging" -newer "$WORK/before-install" -path '*/installed/*' 2>/dev/null)" ] ||
        fail "the install wrote into the build folder"
    rm -rf "$WORK/other"
    SYSTEM_PC=$(find "$WORK/root/usr" -name wavemix.pc)
    grep -qx 'prefix=/usr' "$SYSTEM_PC" || fail "the /usr install's wavemix.pc names another prefix"
    grep -qx 'includedir=${prefix}/include' "$SYSTEM_PC" || fail "includedir is not \${prefix}/include"
    [ -z "$(PKG_CONFIG_PATH=$(dirname "$SYSTEM_PC") pkg-config --cflags wavemix)" ] ||
        fail "pkg-config names system folders for the /usr install"
    rm -rf "$WORK/root"

    # The desktop entry and the icons.
    command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (desktop-file-utils)"
    desktop-file-validate "$PREFIX/share/applications/lumeko2.desktop" >"$WORK/desktop.log" 2>&1 ||
        fail "the desktop entry is not valid"
    grep -qx 'Name\[ja\]=.*' "$PREFIX/share/applications/lumeko2.desktop" || fail "no Japanese name"
    grep -qx "Exec=$PREFIX/$LINK/lumeko2" "$PREFIX/share/applications/lumeko2.desktop" ||
        fail "the entry does not start the installed toy"
    grep -qx 'Icon=lumeko2' "$PREFIX/share/applications/lumeko2.desktop" || fail "no theme icon named"
    appstreamcli validate --no-net "$PREFIX/share/metainfo/example.lumeko2.lumeko2.metainfo.xml" \
        >"$WORK/appstream.log" 2>&1 || fail "the installed AppStream metadata is not valid"
    for size in 32 48 64 96 128 256; do
        png="$PREFIX/share/icons/hicolor/${size}x${size}/apps/lumeko2.png"
        [ -f "$png" ] || fail "no ${size}x${size} icon"
        QT_QPA_PLATFORM=offscreen "$ICON_CHECK" "$SOURCE/resources/lumeko2.ico" "$png" "$size" \
            >>"$WORK/icons.log" 2>&1 || fail "the ${size}x${size} icon is not the icon enlarged"
    done
}

toy_test() {
    toy_x_start_server
    export WAVEOUT_DRIVER=null

    # A record of no starts yet, so that the window comes up without a greeting; the toy
    # counts this start into it.
    printf '\r\n0\r\n0\r\n0\r\n0\r\n' >"$PREFIX/$TOY/my.dat"
    cp "$PREFIX/$TOY/my.dat" "$WORK/my.dat.before"

    cd "$WORK"
    toy_x_run "$PREFIX/$LINK/lumeko2"
    local box main
    main=$(toy_x_main_window) || fail "the installed toy's window did not show"
    [ "$(readlink "/proc/$TOY_PID/exe")" = "$PREFIX/$TOY/lumeko2" ] ||
        fail "the toy does not run from its own folder"
    if [ -n "${LUMEKO_SCREENSHOT:-}" ]; then
        sleep 0.5
        import -window "$main" "$LUMEKO_SCREENSHOT" 2>/dev/null || true
    fi

    # Closed as the close box does it; the record file goes beside the real executable.
    close_window "$main"
    box=$(visible_window "$TOY_TITLE") || fail "no closing line"
    answer_box "$box"
    toy_x_expect_exit 0 "after its window closed"
    cmp -s "$PREFIX/$TOY/my.dat" "$WORK/my.dat.before" &&
        fail "my.dat in the toy's folder was not written"
    [ ! -e "$PREFIX/$LINK/my.dat" ] || fail "my.dat was written beside the link"
    [ ! -e "$WORK/my.dat" ] || fail "my.dat was written into the current folder"
}

case "$MODE" in
package) package_test ;;
toy) toy_test ;;
*) fail "unknown mode $MODE" ;;
esac
echo "install $MODE: passed"
