# The man pages (the programs' and the C interface's), written in scdoc (docs/man/NAME.SECTION.scd), made into roff in the build
# folder and installed under share/man/manSECTION/. Without scdoc they are neither made nor
# installed; the Debian package build depends on it, so the packages always carry them.
set(LUMEKO_MAN_PAGES
    lumeko2.6
    wavemix.1
    wavemix-channels.1
    wavemix.3
    wavemix_dispatch.3
    wavemix_error.3
    wavemix_init.3
    wavemix_open_channel.3
    wavemix_open_wave.3
    wavemix_play.3)
# The C functions a page of a group describes beside the one it is named after: each gets a
# page that sends man to it (`man wavemix_free_wave`).
set(LUMEKO_MAN_ALIASES
    wavemix_set_wake_hook:wavemix_dispatch
    wavemix_version:wavemix_error
    wavemix_device_count:wavemix_error
    wavemix_device_name:wavemix_error
    wavemix_config_init:wavemix_init
    wavemix_activate:wavemix_init
    wavemix_close_session:wavemix_init
    wavemix_flush_channel:wavemix_open_channel
    wavemix_close_channel:wavemix_open_channel
    wavemix_open_wave_memory:wavemix_open_wave
    wavemix_free_wave:wavemix_open_wave
    wavemix_wave_length:wavemix_open_wave
    wavemix_set_finish_callback:wavemix_play)

find_program(LUMEKO_SCDOC scdoc)
if(NOT LUMEKO_SCDOC)
    message(STATUS "scdoc not found: the man pages are not made")
    return()
endif()

set(man_outputs "")
foreach(page IN LISTS LUMEKO_MAN_PAGES)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd)
    set(output ${PROJECT_BINARY_DIR}/man/${page})
    string(REGEX MATCH "[0-9]$" section ${page})
    # scdoc reads standard input only; a failure must not leave a half-written page behind. The
    # preamble follows scdoc's first line.
    set(preamble ${PROJECT_SOURCE_DIR}/docs/man/preamble.roff)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND sh -c "\"$0\" < \"$1\" > \"$2.tmp\" && sed -i \"1r $3\" \"$2.tmp\" && mv \"$2.tmp\" \"$2\""
                ${LUMEKO_SCDOC} ${source} ${output} ${preamble}
        DEPENDS ${source} ${preamble}
        COMMENT "Making the man page ${page}"
        VERBATIM)
    list(APPEND man_outputs ${output})
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
foreach(alias IN LISTS LUMEKO_MAN_ALIASES)
    string(REPLACE ":" ";" names ${alias})
    list(GET names 0 name)
    list(GET names 1 target)
    set(output ${PROJECT_BINARY_DIR}/man/aliases/${name}.3)
    file(WRITE ${output} ".so man3/${target}.3\n")
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endforeach()
add_custom_target(lumeko_man_pages ALL DEPENDS ${man_outputs})
