if(LUMEKO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # What every test of this build runs with (cmake/Testing.cmake).
    set(LUMEKO_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
else()
    set(LUMEKO_TEST_ENVIRONMENT "")
endif()
