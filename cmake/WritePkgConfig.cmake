# Run by `cmake --install`: writes the pkg-config file for the prefix given there.
# WAVEMIX_PC_TEMPLATE, WAVEMIX_PC_FILE and WAVEMIX_PC_TO_PREFIX come from the install rules.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
    string(REGEX REPLACE "(.)/$" "\\1" pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
    set(pc_prefix "\${pcfiledir}/${WAVEMIX_PC_TO_PREFIX}")
endif()
file(READ "${WAVEMIX_PC_TEMPLATE}" pc_text)
string(REPLACE "%PREFIX%" "${pc_prefix}" pc_text "${pc_text}")
file(WRITE "${WAVEMIX_PC_FILE}" "${pc_text}")
