# The mixer library's version, of its own apart from the toy's: read from the C header's
# WAVEMIX_VERSION_* macros, the one place it is written. Its major number is the shared
# library's SONAME (libwavemix.so.MAJOR) and the -dev package's CMake version.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/wavemix/wavemix.h version_lines
     REGEX "^#define WAVEMIX_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
foreach(part MAJOR MINOR PATCH)
    if(NOT version_lines MATCHES "WAVEMIX_VERSION_${part} ([0-9]+)")
        message(FATAL_ERROR "include/wavemix/wavemix.h has no WAVEMIX_VERSION_${part}")
    endif()
    set(WAVEMIX_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()
set(WAVEMIX_VERSION ${WAVEMIX_VERSION_MAJOR}.${WAVEMIX_VERSION_MINOR}.${WAVEMIX_VERSION_PATCH})
