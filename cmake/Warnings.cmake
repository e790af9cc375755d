# Warnings every target of ours gets; CI turns them into errors.
add_library(lumeko_warnings INTERFACE)
target_compile_options(lumeko_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Wunused -Woverloaded-virtual -Wimplicit-fallthrough
    $<$<BOOL:${LUMEKO_WERROR}>:-Werror>)
