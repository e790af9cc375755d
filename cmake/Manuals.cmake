# The man pages, written in scdoc (docs/man/NAME.SECTION.scd), made into roff in the build
# folder and installed under share/man/manSECTION/. Without scdoc they are neither made nor
# installed; the Debian package build depends on it, so the packages always carry them.
set(LUMEKO_MAN_PAGES
    lumeko2.6
    wavemix.1
    wavemix-channels.1)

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
add_custom_target(lumeko_man_pages ALL DEPENDS ${man_outputs})
