# The runtime options every run of this build needs (LSan's suppressions among them) are the
# sanitizer test presets' environment (CMakePresets.json).
if(LUMEKO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# What a program that is not built with them (python3 loading the library through ctypes) needs
# to load the library: their runtime first, and no leak report of the interpreter's own.
set(LUMEKO_UNINSTRUMENTED_ENV "")
if(LUMEKO_SANITIZE)
    # The C++ runtime too, loaded with it: ASan finds what it wraps of it (__cxa_throw) only
    # when it is there from the start.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
                    OUTPUT_VARIABLE cxx_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(LUMEKO_UNINSTRUMENTED_ENV
        "LD_PRELOAD=${asan_runtime}:${cxx_runtime} ASAN_OPTIONS=detect_leaks=0")
endif()
