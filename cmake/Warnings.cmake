# Warnings every target of ours gets; CI turns them into errors.
add_library(lumeko_warnings INTERFACE)
target_compile_options(lumeko_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Wunused -Woverloaded-virtual -Wimplicit-fallthrough
    $<$<BOOL:${LUMEKO_WERROR}>:-Werror>)
# GCC 12 at -O3 (Release) warns inside libstdc++'s own string and vector code, along paths
# that cannot run once inlined (-Wrestrict, -Wstringop-overflow, -Wmaybe-uninitialized on a
# std::string member): there they stay warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    foreach(warning restrict stringop-overflow maybe-uninitialized)
        target_compile_options(lumeko_warnings INTERFACE
            $<$<AND:$<BOOL:${LUMEKO_WERROR}>,$<CONFIG:Release>>:-Wno-error=${warning}>)
    endforeach()
endif()
