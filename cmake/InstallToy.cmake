# Part of `cmake --install` (see Install.cmake): the bin/lumeko2 link to the toy in its own
# folder, and the desktop entry with the toy's full path. Runs in the install script, so
# CMAKE_INSTALL_PREFIX is the prefix actually installed to, and DESTDIR is honoured.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

set(link "${root}/${LUMEKO2_BINDIR}/lumeko2")
file(MAKE_DIRECTORY "${root}/${LUMEKO2_BINDIR}")
file(RELATIVE_PATH target "${root}/${LUMEKO2_BINDIR}" "${root}/${LUMEKO2_TOY_DIR}/lumeko2")
file(REMOVE "${link}")
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
message(STATUS "Installing: ${link} -> ${target}")

# The entry names the program by its full path, so it starts even when the prefix's bin folder
# is not on the desktop's search path. A path the entry's quoting cannot carry falls back to the
# bare name.
set(exec "${CMAKE_INSTALL_PREFIX}/${LUMEKO2_BINDIR}/lumeko2")
string(FIND "${exec}" "\"" quote)
string(FIND "${exec}" "\\" backslash)
if(quote GREATER_EQUAL 0 OR backslash GREATER_EQUAL 0 OR exec MATCHES "[`$%]")
    set(LUMEKO2_EXEC lumeko2)
elseif(exec MATCHES "[ \t]")
    set(LUMEKO2_EXEC "\"${exec}\"")
else()
    set(LUMEKO2_EXEC "${exec}")
endif()
set(entry "${root}/${LUMEKO2_APPLICATIONS_DIR}/lumeko2.desktop")
configure_file("${LUMEKO2_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
message(STATUS "Installing: ${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}" "${entry}")
