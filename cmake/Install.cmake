# What `cmake --install` puts under the prefix:
#   bin/wavemix                         the mixer's command-line tool
#   lib/libwavemix.so.1, libwavemix.a   the mixer, shared (with its SONAME) and static
#   include/wavemix/                    its public headers
#   lib/cmake/wavemix/, lib/pkgconfig/wavemix.pc
#   lib/lumeko2/                        the toy with its two sounds, a folder of its own (the
#                                       toy writes its record file there); bin/lumeko2 links to it
#   share/applications/lumeko2.desktop, share/icons/hicolor/<size>/apps/lumeko2.png
# Nothing here is needed to build or test in the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(WAVEMIX_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# ---- The mixer library ---------------------------------------------------------------------

# The static platform libraries the mixer stands on, in link order, found from its own links.
function(wavemix_static_closure target out)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(NOT TARGET ${current} OR current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(links ${current} LINK_LIBRARIES)
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS links interface)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(TARGET ${link})
                list(APPEND queue ${link})
            endif()
        endforeach()
    endwhile()
    set(archives "")
    foreach(t IN LISTS seen)
        get_target_property(kind ${t} TYPE)
        get_target_property(imported ${t} IMPORTED)
        if(kind STREQUAL "STATIC_LIBRARY" AND NOT imported)
            list(APPEND archives ${t})
        endif()
    endforeach()
    set(${out} ${archives} PARENT_SCOPE)
endfunction()

if(TARGET wavemix)
    wavemix_static_closure(wavemix wavemix_archives)
    list(REMOVE_ITEM wavemix_archives wavemix)
    get_target_property(wavemix_sources wavemix SOURCES)
    get_target_property(wavemix_source_dir wavemix SOURCE_DIR)

    # The shared variant: the mixer's own sources, with the platform stand-ins linked in.
    set(shared_sources "")
    foreach(source IN LISTS wavemix_sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${wavemix_source_dir})
        list(APPEND shared_sources ${source})
    endforeach()
    add_library(wavemix_shared SHARED ${shared_sources})
    set_target_properties(wavemix_shared PROPERTIES
        OUTPUT_NAME wavemix
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
    target_include_directories(wavemix_shared PUBLIC ${PROJECT_SOURCE_DIR})
    # Compiled exactly as the static library is.
    foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES COMPILE_FEATURES)
        get_target_property(value wavemix ${property})
        if(value)
            set_property(TARGET wavemix_shared APPEND PROPERTY ${property} ${value})
        endif()
    endforeach()
    target_link_libraries(wavemix_shared PUBLIC platform_base PRIVATE ${wavemix_archives}
        lumeko_warnings)
    # A library must say what it needs: no symbol left for the program to bring. (Not with the
    # sanitizers: some compilers leave their runtime to the program.)
    if(NOT LUMEKO_SANITIZE)
        target_link_options(wavemix_shared PRIVATE LINKER:--no-undefined)
    endif()

    # The static variant as one archive: the mixer and its platform stand-ins together, so that
    # a program links one library and needs none of this build's internal ones.
    set(wavemix_archive ${PROJECT_BINARY_DIR}/lib/libwavemix.a)
    set(mri "create ${wavemix_archive}\n")
    set(archive_files "")
    foreach(t wavemix ${wavemix_archives})
        string(APPEND mri "addlib $<TARGET_FILE:${t}>\n")
        list(APPEND archive_files $<TARGET_FILE:${t}>)
    endforeach()
    string(APPEND mri "save\nend\n")
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/wavemix-archive.mri CONTENT "${mri}")
    add_custom_command(OUTPUT ${wavemix_archive}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/lib
        COMMAND ${CMAKE_COMMAND} -E rm -f ${wavemix_archive}
        COMMAND ${CMAKE_COMMAND} -DAR=${CMAKE_AR} -DSCRIPT=${PROJECT_BINARY_DIR}/wavemix-archive.mri
                -P ${PROJECT_SOURCE_DIR}/cmake/MergeArchives.cmake
        DEPENDS wavemix ${wavemix_archives} ${PROJECT_BINARY_DIR}/wavemix-archive.mri
                ${PROJECT_SOURCE_DIR}/cmake/MergeArchives.cmake
        COMMENT "Merging the mixer and its platform libraries into libwavemix.a"
        VERBATIM)
    add_custom_target(wavemix_archive ALL DEPENDS ${wavemix_archive})

    install(TARGETS wavemix_shared
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        NAMELINK_COMPONENT Development)
    install(FILES ${wavemix_archive} DESTINATION ${CMAKE_INSTALL_LIBDIR})

    # Public headers, laid out as the sources include each other, under include/wavemix/.
    set(header_dir ${CMAKE_INSTALL_INCLUDEDIR}/wavemix)
    install(FILES ${PROJECT_SOURCE_DIR}/mixer/WaveMix.h DESTINATION ${header_dir})
    install(FILES ${PROJECT_SOURCE_DIR}/platform/base/Types.h
                  ${PROJECT_SOURCE_DIR}/platform/base/Exception.h
                  ${PROJECT_SOURCE_DIR}/platform/base/IntResource.h
            DESTINATION ${header_dir}/platform/base)
    install(FILES ${PROJECT_SOURCE_DIR}/platform/waveout/WaveOut.h
            DESTINATION ${header_dir}/platform/waveout)
    install(FILES ${PROJECT_SOURCE_DIR}/platform/messages/Messages.h
            DESTINATION ${header_dir}/platform/messages)

    # The CMake package.
    if(LUMEKO_WITH_ALSA AND EXISTS ${PROJECT_SOURCE_DIR}/platform/waveout/AlsaBackend.cpp)
        set(WAVEMIX_WITH_ALSA TRUE)
        set(WAVEMIX_PC_REQUIRES_PRIVATE alsa)
    else()
        set(WAVEMIX_WITH_ALSA FALSE)
        set(WAVEMIX_PC_REQUIRES_PRIVATE "")
    endif()
    set(WAVEMIX_SHARED_FILE libwavemix.so.${PROJECT_VERSION})
    set(WAVEMIX_SONAME libwavemix.so.${PROJECT_VERSION_MAJOR})
    set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/wavemix)
    configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/wavemixConfig.cmake.in
        ${PROJECT_BINARY_DIR}/packaging/wavemixConfig.cmake
        INSTALL_DESTINATION ${package_dir}
        PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
    write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/wavemixConfigVersion.cmake
        VERSION ${PROJECT_VERSION}
        COMPATIBILITY SameMajorVersion)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/wavemixConfig.cmake
                  ${PROJECT_BINARY_DIR}/packaging/wavemixConfigVersion.cmake
            DESTINATION ${package_dir})

    # The pkg-config file finds the prefix from its own place, so --prefix at install time works.
    set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
    cmake_path(RELATIVE_PATH CMAKE_INSTALL_PREFIX BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}/${pc_dir}
               OUTPUT_VARIABLE WAVEMIX_PC_TO_PREFIX)
    string(REGEX REPLACE "/$" "" WAVEMIX_PC_TO_PREFIX "${WAVEMIX_PC_TO_PREFIX}")
    configure_file(${WAVEMIX_PACKAGING_DIR}/wavemix.pc.in ${PROJECT_BINARY_DIR}/packaging/wavemix.pc
                   @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/wavemix.pc DESTINATION ${pc_dir})
endif()

if(TARGET wavemix_tool)
    install(TARGETS wavemix_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# bin/wavemix-channels, the mixer component's channel editor for stored layouts, beside it.
if(TARGET wavemix_channels_tool)
    install(TARGETS wavemix_channels_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# ---- The toy ---------------------------------------------------------------------------------

if(TARGET lumeko2)
    set(toy_dir lib/lumeko2)
    install(TARGETS lumeko2 RUNTIME DESTINATION ${toy_dir})
    install(FILES ${PROJECT_SOURCE_DIR}/resources/sounds/1.wav
                  ${PROJECT_SOURCE_DIR}/resources/sounds/2.wav
            DESTINATION ${toy_dir})
    # The link and the desktop entry's command depend on the final prefix, known only when
    # installing.
    install(CODE "
        set(LUMEKO2_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
        set(LUMEKO2_TOY_DIR \"${toy_dir}\")
        set(LUMEKO2_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
        set(LUMEKO2_DESKTOP_TEMPLATE \"${WAVEMIX_PACKAGING_DIR}/lumeko2.desktop.in\")")
    install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallToy.cmake)
endif()

# Theme icons from the toy's icon, enlarged without smoothing.
set(LUMEKO2_ICON_SIZES 32 48 64 96 128 256)
set(icon_source ${PROJECT_SOURCE_DIR}/resources/lumeko2.ico)
find_package(Qt6 QUIET COMPONENTS Gui)
if(TARGET lumeko2 AND TARGET Qt6::Gui AND EXISTS ${icon_source})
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
