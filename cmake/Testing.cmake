# lumeko_add_gtest(<name> SOURCES ... [LIBS ...] [ENV VAR=value ...] [TIMEOUT s] [QT] [NO_MAIN]
#                  [LABELS label] [RUN_SERIAL] [FIXTURES name]
#                  [DISABLED [pattern ...] REASON text])
# One GoogleTest binary whose cases CTest discovers one by one. Every test gets a timeout and,
# through ENV, exactly the device and folders it needs (set by the test's own main before
# anything runs, so discovery and every run see the same environment; a variable already set
# by the caller wins). QT adds QT_QPA_PLATFORM=offscreen. NO_MAIN: the sources bring main.
# LABELS: a CTest label for every case (e2e: needs a server the test starts itself).
# RUN_SERIAL: no other test runs beside its cases (real-time tests that a loaded machine would
# starve). FIXTURES: the CTest fixture its cases need set up first (one: the discovered cases'
# properties hold no list); a library of LIBS may name the one it needs in its property
# LUMEKO_FIXTURES, and every test that links it gets it (sound_servers: the parts of the sound
# servers unpacked for the tests, tests/support).
# DISABLED: the one way a test is kept out of the suite while a known fault of the product is
# open. Every case, or those the GoogleTest filter patterns name (as --gtest_filter takes them:
# "Suite.Case", "Prefix/Suite.*"), stays built and listed, and CTest reports it as not run
# ("Disabled"); the program runs it by hand (--gtest_filter). REASON, required with it, says
# which fault; configuring prints it.
include(GoogleTest)
find_package(GTest REQUIRED)

function(lumeko_add_gtest name)
    cmake_parse_arguments(T "QT;NO_MAIN;RUN_SERIAL" "TIMEOUT;LABELS;REASON"
        "SOURCES;LIBS;ENV;FIXTURES;DISABLED" ${ARGN})
    set(disabled_all FALSE)
    set(filter "")
    if("DISABLED" IN_LIST T_KEYWORDS_MISSING_VALUES)
        set(disabled_all TRUE)
    endif()
    if((disabled_all OR T_DISABLED) AND NOT T_REASON)
        message(FATAL_ERROR "lumeko_add_gtest(${name}): DISABLED needs a REASON")
    elseif(T_REASON AND NOT (disabled_all OR T_DISABLED))
        message(FATAL_ERROR "lumeko_add_gtest(${name}): REASON without DISABLED")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 60)
    endif()
    foreach(library IN LISTS T_LIBS)
        if(TARGET ${library})
            get_target_property(needs ${library} LUMEKO_FIXTURES)
            if(needs)
                list(APPEND T_FIXTURES ${needs})
            endif()
        endif()
    endforeach()
    if(T_FIXTURES)
        list(REMOVE_DUPLICATES T_FIXTURES)
        list(LENGTH T_FIXTURES count)
        if(count GREATER 1)
            message(FATAL_ERROR "lumeko_add_gtest(${name}): one fixture, not ${T_FIXTURES}")
        endif()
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
    if(disabled_all)
        list(APPEND properties DISABLED TRUE)
    endif()
    if(T_FIXTURES)
        list(APPEND properties FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
    if(disabled_all)
        message(STATUS "Disabled: every case of ${name}: ${T_REASON}")
    elseif(T_DISABLED)
        message(STATUS "Disabled: ${T_DISABLED} of ${name}: ${T_REASON}")
        # The named cases are discovered apart, disabled; the others as ever.
        string(REPLACE ";" ":" filter "${T_DISABLED}")
        gtest_discover_tests(${name}
            DISCOVERY_TIMEOUT 60
            TEST_FILTER "${filter}"
            PROPERTIES ${properties} DISABLED TRUE)
        set(filter "-${filter}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "${filter}"
        PROPERTIES ${properties})
endfunction()
