# What `cmake --install` puts under the prefix:
#   bin/wavemix                         the mixer's command-line tool
#   lib/libwavemix.so.2, libwavemix.a   the mixer, shared (with its SONAME) and static
#   include/wavemix/                    its public headers
#   share/doc/libwavemix-dev/examples/  its examples
#   lib/cmake/wavemix/, lib/pkgconfig/wavemix.pc
#   lib/lumeko2/                        the toy with its two sounds, a folder of its own (the
#                                       toy writes its record file there); bin/lumeko2 links to it
#   share/applications/lumeko2.desktop, share/icons/hicolor/<size>/apps/lumeko2.png
#   share/metainfo/example.lumeko2.lumeko2.metainfo.xml, share/man/man{1,6}/ (Manuals.cmake)
# Nothing here is needed to build or test in the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(WAVEMIX_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# ---- The mixer library ---------------------------------------------------------------------

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/wavemix)
install(TARGETS wavemix wavemix_shared wavemix_headers EXPORT wavemixTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT wavemixTargets NAMESPACE wavemix:: DESTINATION ${package_dir})

# The CMake package: wavemix::wavemix (shared), wavemix::static.
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/wavemixConfig.cmake.in
    ${PROJECT_BINARY_DIR}/packaging/wavemixConfig.cmake
    INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/wavemixConfigVersion.cmake
    VERSION ${WAVEMIX_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/wavemixConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/wavemixConfigVersion.cmake
        DESTINATION ${package_dir})

# The pkg-config file names the prefix given at install time, as a distribution's files do,
# so that pkg-config recognises its system folders and leaves them out of the flags. Any other
# prefix is found from the file's own place, so that the installed tree may be moved.
if(LUMEKO_WITH_ALSA)
    set(WAVEMIX_PC_REQUIRES_PRIVATE alsa)
else()
    set(WAVEMIX_PC_REQUIRES_PRIVATE "")
endif()
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
cmake_path(RELATIVE_PATH CMAKE_INSTALL_PREFIX BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}/${pc_dir}
           OUTPUT_VARIABLE pc_to_prefix)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${WAVEMIX_PACKAGING_DIR}/wavemix.pc.in ${PROJECT_BINARY_DIR}/packaging/wavemix.pc.in
               @ONLY)
# Written by each install straight into its own destination: installs of one build folder
# into several prefixes may run at once, and a file of the build folder would be shared.
install(CODE "set(WAVEMIX_PC_TEMPLATE [[${PROJECT_BINARY_DIR}/packaging/wavemix.pc.in]])
    set(WAVEMIX_PC_DIR [[${pc_dir}]])
    set(WAVEMIX_PC_TO_PREFIX [[${pc_to_prefix}]])")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/WritePkgConfig.cmake)

# The library's examples, where Debian's -dev package keeps them.
install(FILES ${PROJECT_SOURCE_DIR}/examples/play_two.c ${PROJECT_SOURCE_DIR}/examples/play_two.py
              ${PROJECT_SOURCE_DIR}/examples/play_twice.cpp
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libwavemix-dev/examples)

install(TARGETS wavemix_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# bin/wavemix-channels, the mixer component's channel editor for stored layouts, beside it.
install(TARGETS wavemix_channels_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# ---- The toy ---------------------------------------------------------------------------------

# A distribution puts games elsewhere (Debian: lib/games/lumeko2 and games).
set(LUMEKO2_TOY_DIR lib/lumeko2 CACHE STRING
    "Folder, under the prefix, of the installed toy and its sounds")
set(LUMEKO2_LINK_DIR ${CMAKE_INSTALL_BINDIR} CACHE STRING
    "Folder, under the prefix, of the link that starts the toy")
option(LUMEKO2_PACKAGED
    "Built for a system package: the toy in its installed folder keeps every user's record, \
root's too, in the user's data folder" OFF)
if(LUMEKO2_PACKAGED AND TARGET lumeko2_flow)
    target_compile_definitions(lumeko2_flow PRIVATE
        LUMEKO2_PACKAGED_FOLDER="${CMAKE_INSTALL_PREFIX}/${LUMEKO2_TOY_DIR}/")
endif()

# The programs on the shared library (the toy, wavemix-channels) find it from where they are
# installed, so that any prefix works and can be moved. A system package's library lies where
# the loader looks anyway, and Debian wants no search path in its programs.
function(wavemix_find_library_from program folder)
    if(NOT LUMEKO2_PACKAGED)
        cmake_path(RELATIVE_PATH CMAKE_INSTALL_LIBDIR BASE_DIRECTORY ${folder}
                   OUTPUT_VARIABLE to_lib)
        set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
    endif()
endfunction()
wavemix_find_library_from(wavemix_channels_tool ${CMAKE_INSTALL_BINDIR})

if(TARGET lumeko2)
    set(toy_dir ${LUMEKO2_TOY_DIR})
    wavemix_find_library_from(lumeko2 ${toy_dir})
    install(TARGETS lumeko2 RUNTIME DESTINATION ${toy_dir})
    install(FILES ${PROJECT_SOURCE_DIR}/resources/sounds/1.wav
                  ${PROJECT_SOURCE_DIR}/resources/sounds/2.wav
            DESTINATION ${toy_dir})
    # The link and the desktop entry's command depend on the final prefix, known only when
    # installing.
    install(CODE "
        set(LUMEKO2_BINDIR \"${LUMEKO2_LINK_DIR}\")
        set(LUMEKO2_TOY_DIR \"${toy_dir}\")
        set(LUMEKO2_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
        set(LUMEKO2_DESKTOP_TEMPLATE \"${WAVEMIX_PACKAGING_DIR}/lumeko2.desktop.in\")")
    install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallToy.cmake)
    # Named after the component's id, as software centres look it up.
    install(FILES ${WAVEMIX_PACKAGING_DIR}/lumeko2.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
            RENAME example.lumeko2.lumeko2.metainfo.xml)
endif()

# Theme icons from the toy's icon, enlarged without smoothing.
set(LUMEKO2_ICON_SIZES 32 48 64 96 128 256)
set(icon_source ${PROJECT_SOURCE_DIR}/resources/lumeko2.ico)
find_package(Qt6 REQUIRED COMPONENTS Gui)
if(TARGET lumeko2)
    add_executable(lumeko2_scale_icon ${WAVEMIX_PACKAGING_DIR}/ScaleIcon.cpp)
    target_link_libraries(lumeko2_scale_icon PRIVATE Qt6::Gui lumeko_warnings)
    set(icon_files "")
    foreach(size IN LISTS LUMEKO2_ICON_SIZES)
        set(icon ${PROJECT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/lumeko2.png)
        add_custom_command(OUTPUT ${icon}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                    $<TARGET_FILE:lumeko2_scale_icon> ${icon_source} ${icon} ${size}
            DEPENDS lumeko2_scale_icon ${icon_source}
            COMMENT "Making the ${size}x${size} icon"
            VERBATIM)
        list(APPEND icon_files ${icon})
        install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(lumeko2_icons ALL DEPENDS ${icon_files})
endif()
