# lumeko_embed_resources(<target> [MODULE <name>] RESOURCES <type> <name> <file> [...])
#
# Embeds files into <target> as module resources, found at run time with FindResourceA,
# LoadResource, LockResource and SizeofResource (platform/resources/Resources.h).
#
#   <type>   a text such as WAVE or LAYOUT, or a number written "#n" (1 to 65535)
#   <name>   a text such as HEART1, or a number written "#n"
#   <file>   relative to the calling folder's sources, or absolute (a file generated in the
#            build tree works too: the embedding depends on it)
# Write numbers in quotes ("#101"): an unquoted # begins a CMake comment.
#
# Without MODULE the resources go into the program's own table (module handle nil). With
# MODULE <name> they form the table GetModuleHandleA("<name>") answers; several calls with
# the same module add to one table. Types and names are compared without regard to case.
#
# The bytes are written into a generated C++ source at build time, whenever a file changes,
# by CMake itself (cmake -P); no other tool is needed. The target may be an executable, a
# shared, static or object library: for libraries the table travels to whatever links them.
#
#   lumeko_embed_resources(lumeko2 RESOURCES LAYOUT FORM1 form1.layout "#10" "#1" icon.png)
#   lumeko_embed_resources(platform_tests MODULE testres RESOURCES WAVE "#7" data/seven.wav)
set(LUMEKO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake)

function(lumeko_embed_resources target)
    cmake_parse_arguments(E "" "MODULE" "RESOURCES" ${ARGN})
    if(E_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "lumeko_embed_resources: unexpected arguments ${E_UNPARSED_ARGUMENTS}")
    endif()
    list(LENGTH E_RESOURCES n)
    math(EXPR rest "${n} % 3")
    if(n EQUAL 0 OR NOT rest EQUAL 0)
        message(FATAL_ERROR "lumeko_embed_resources: RESOURCES takes triples <type> <name> <file>")
    endif()
    if(NOT DEFINED E_MODULE)
        set(E_MODULE "")
    endif()
    if(NOT E_MODULE MATCHES "^[A-Za-z0-9_.-]*$")
        message(FATAL_ERROR "lumeko_embed_resources: module name '${E_MODULE}' must be letters, digits, _ . -")
    endif()

    get_property(counter GLOBAL PROPERTY LUMEKO_EMBED_COUNTER)
    if(NOT counter)
        set(counter 0)
    endif()
    math(EXPR counter "${counter} + 1")
    set_property(GLOBAL PROPERTY LUMEKO_EMBED_COUNTER ${counter})
    set(base ${target}_resources_${counter})
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${base}.list)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${base}.cpp)

    # One line per resource: type, name and absolute path, separated by '|'.
    set(lines "")
    set(files "")
    set(seen "")
    math(EXPR last "${n} - 1")
    foreach(i RANGE 0 ${last} 3)
        math(EXPR j "${i} + 1")
        math(EXPR k "${i} + 2")
        list(GET E_RESOURCES ${i} type)
        list(GET E_RESOURCES ${j} name)
        list(GET E_RESOURCES ${k} file)
        foreach(part type name)
            set(v "${${part}}")
            if(v STREQUAL "" OR v MATCHES "[|\"\\\\]")
                message(FATAL_ERROR "lumeko_embed_resources: bad resource ${part} '${v}'")
            endif()
            if(v MATCHES "^#")
                if(NOT v MATCHES "^#[0-9]+$" OR v MATCHES "^#0+$")
                    message(FATAL_ERROR "lumeko_embed_resources: bad resource number '${v}'")
                endif()
                string(SUBSTRING "${v}" 1 -1 number)
                if(number GREATER 65535)
                    message(FATAL_ERROR "lumeko_embed_resources: resource number '${v}' above 65535")
                endif()
            endif()
        endforeach()
        string(TOUPPER "${type}|${name}" id)
        if(id IN_LIST seen)
            message(FATAL_ERROR "lumeko_embed_resources: resource ${type} ${name} given twice")
        endif()
        list(APPEND seen "${id}")
        cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
                   OUTPUT_VARIABLE path)
        string(APPEND lines "${type}|${name}|${path}\n")
        list(APPEND files ${path})
    endforeach()
    file(CONFIGURE OUTPUT ${manifest} CONTENT "${lines}" @ONLY)

    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT=${output} -DMODULE=${E_MODULE}
                -P ${LUMEKO_EMBED_SCRIPT}
        DEPENDS ${files} ${manifest} ${LUMEKO_EMBED_SCRIPT}
        COMMENT "Embedding resources into ${target}"
        VERBATIM)

    set(objects ${base}_objects)
    add_library(${objects} OBJECT ${output})
    target_link_libraries(${objects} PRIVATE platform_base)
    target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR})

    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "EXECUTABLE" OR kind STREQUAL "SHARED_LIBRARY" OR kind STREQUAL "MODULE_LIBRARY")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
        target_link_libraries(${target} PRIVATE wavemix_program platform_program_resources)
    elseif(kind STREQUAL "INTERFACE_LIBRARY")
        target_sources(${target} INTERFACE $<TARGET_OBJECTS:${objects}>)
        target_link_libraries(${target} INTERFACE wavemix_program platform_program_resources)
    else()
        # A static or object library: an archive would drop the table's object, since nothing
        # refers to it by name, so the objects go straight to whatever links the library.
        target_sources(${target} INTERFACE $<TARGET_OBJECTS:${objects}>)
        target_link_libraries(${target} PUBLIC wavemix_program platform_program_resources)
    endif()
endfunction()
