# lumeko_add_gtest(<name> SOURCES ... [LIBS ...] [ENV VAR=value ...] [TIMEOUT s] [QT] [NO_MAIN]
#                  [LABELS label] [RUN_SERIAL] [FIXTURES name ...] [DISABLED])
# One GoogleTest binary whose cases CTest discovers one by one. Every test gets a timeout and,
# through ENV, exactly the device and folders it needs (set by the test's own main before
# anything runs, so discovery and every run see the same environment; a variable already set
# by the caller wins). QT adds QT_QPA_PLATFORM=offscreen. NO_MAIN: the sources bring main.
# LABELS: a CTest label for every case (e2e: needs a server the test starts itself).
# RUN_SERIAL: no other test runs beside its cases (real-time tests that a loaded machine would
# starve). DISABLED: built, listed by CTest as not run, and run by hand (a known fault the
# product does not yet meet; the CMake line says which). FIXTURES: CTest fixtures its cases need set up first (pipewire_alsa: the unpacked
# PipeWire plugin for ALSA, tests/support).
include(GoogleTest)
find_package(GTest REQUIRED)

function(lumeko_add_gtest name)
    cmake_parse_arguments(T "QT;NO_MAIN;RUN_SERIAL;DISABLED" "TIMEOUT;LABELS" "SOURCES;LIBS;ENV;FIXTURES"
        ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 60)
    endif()
    set(env ${T_ENV})
    if(T_QT)
        list(APPEND env QT_QPA_PLATFORM=offscreen)
    endif()
    string(REPLACE ";" "|" env "${env}")
    if(T_NO_MAIN)
        add_executable(${name} ${T_SOURCES})
    else()
        add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock lumeko_warnings)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE
        LUMEKO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LUMEKO_BINARY_DIR="${PROJECT_BINARY_DIR}"
        LUMEKO_TEST_ENV="${env}")
    set(properties TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        list(APPEND properties LABELS ${T_LABELS})
    endif()
    if(T_RUN_SERIAL)
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    if(T_DISABLED)
        list(APPEND properties DISABLED TRUE)
    endif()
    if(T_FIXTURES)
        list(APPEND properties FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()
