#pragma once
// How a generated resource source hands its table over. Only code written by
// lumeko_embed_resources includes this; everyone else uses Resources.h.
#include <cstddef>

#include <wavemix/platform/base/Types.h>

namespace wavemix {

struct EmbeddedResource {
    const char* type; // text, or nullptr when typeNumber is used
    WORD typeNumber;
    const char* name; // text, or nullptr when nameNumber is used
    WORD nameNumber;
    const unsigned char* bytes;
    DWORD size;
};

// Adds the entries to the table of module (the program's own for ""). Called by static
// initialisers; the entries must live as long as the program.
struct ResourceTableRegistration {
    ResourceTableRegistration(const char* module, const EmbeddedResource* entries,
                              std::size_t count);
};

} // namespace wavemix
