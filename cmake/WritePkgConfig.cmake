# Run by `cmake --install`: writes the pkg-config file for the prefix given there, into
# DESTDIR and that prefix, and lists it in the install manifest as install(FILES) would.
# WAVEMIX_PC_TEMPLATE, WAVEMIX_PC_DIR and WAVEMIX_PC_TO_PREFIX come from the install rules.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
    string(REGEX REPLACE "(.)/$" "\\1" pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
    set(pc_prefix "\${pcfiledir}/${WAVEMIX_PC_TO_PREFIX}")
endif()
file(READ "${WAVEMIX_PC_TEMPLATE}" pc_text)
string(REPLACE "%PREFIX%" "${pc_prefix}" pc_text "${pc_text}")
set(pc_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${WAVEMIX_PC_DIR}/wavemix.pc")
message(STATUS "Installing: ${pc_file}")
file(WRITE "${pc_file}" "${pc_text}")
file(CHMOD "${pc_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
