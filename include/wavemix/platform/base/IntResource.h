#pragma once
// Resource names and types are either texts or small numbers carried in the pointer itself:
// a value below 65536 is a number, anything else the address of a zero-terminated text.
#include <cstdint>

#include <wavemix/platform/base/Types.h>

namespace wavemix {

inline const char* MAKEINTRESOURCEA(WORD number) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(number));
}

inline bool IS_INTRESOURCE(const void* nameOrNumber) {
    return (reinterpret_cast<std::uintptr_t>(nameOrNumber) >> 16) == 0;
}

inline WORD RESOURCE_NUMBER(const void* nameOrNumber) {
    return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(nameOrNumber));
}

} // namespace wavemix
