# The runtime options every run of this build needs (LSan's suppressions among them) are the
# sanitizer test presets' environment (CMakePresets.json).
if(LUMEKO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
